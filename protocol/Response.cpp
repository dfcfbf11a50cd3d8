/*
 * Supplies the neutral defaults of a reply, which reads and writes no trailing data, and passes a
 * server-side post_send to the handler of the owner class.
 */
#include "protocol/Response.h"

#include "protocol/message_handlers.h"

namespace trel {

cls<Response> Response::kmv_class{"trel::Response"};

void Response::kmv_class_init(cls<Response>&) {}

Response::~Response() = default;

void Response::post_send(object_model&, std::ostream&) const {}
void Response::post_recv(object_model&, std::istream&) {}
// Both answers are false here, so a concrete reply has to override one of the two.
bool Response::failed() const { return false; }
bool Response::success() const { return false; }
const char* Response::message() const { return ""; }

void Response::post_send_with(const cls_class_base& owner, object_model& model, std::ostream& out) const
{
    // Without a handler nothing is written after the reply.
    if (response_handler* h = message_handlers::for_response(owner))
        h->post_send(*this, model, out);
}

} // namespace trel
