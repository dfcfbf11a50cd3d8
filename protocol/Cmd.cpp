/*
 * Holds what a request carries on the server, its reply and its side-taken flag, and forwards
 * server-side work to registered handlers. The handler is looked up by the owner class passed in,
 * not by the object's dynamic class, so a subclass without an override reaches its base's handler.
 * With no handler the call does nothing.
 */
#include "protocol/Cmd.h"

#include "protocol/Response.h"
#include "protocol/message_handlers.h"

namespace trel {

cls<Cmd> Cmd::kmv_class{"trel::Cmd"};

void Cmd::kmv_class_init(cls<Cmd>&) {}

Cmd::~Cmd() = default;

// A request of a class that defines no execute of its own (the registered
// bases) reaches the handler of Cmd.
void Cmd::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
void Cmd::post_send(object_model&, std::ostream&) const {}
void Cmd::post_recv(object_model&, std::istream&) {}
void Cmd::post_recv_local(object_model& model, std::istream& in) { post_recv(model, in); }
void Cmd::enter(std::istream&) {}
void Cmd::exit() {}
Response* Cmd::response() const { return _response; }
session_needs Cmd::needs() const { return session_needs::nothing; }
bool Cmd::sends_trailing_data() const { return false; }

void Cmd::store_response(Response* reply)
{
    // The test keeps a reply that is stored twice from being deleted while still referenced;
    // storing null deletes the old reply and leaves none.
    if (reply != _response)
        delete _response;
    _response = reply;
}

std::unique_ptr<Response> Cmd::take_response()
{
    Response* reply = _response;
    // Cleared so that a later store_response cannot delete a reply the caller now owns.
    _response = nullptr;
    return std::unique_ptr<Response>(reply);
}

void Cmd::enter_with(const cls_class_base& owner, std::istream& in)
{
    // The handler's call stands left of ||, so it runs even when the flag is set, and a false
    // answer cannot clear an earlier true.
    if (request_handler* h = message_handlers::for_request(owner))
        _side_taken = h->enter(*this, in) || _side_taken;
}

void Cmd::exit_with(const cls_class_base& owner)
{
    if (!_side_taken)
        return;
    // Cleared before the handler runs, so a repeated exit, even after a throw, gives nothing back
    // twice.
    _side_taken = false;
    if (request_handler* h = message_handlers::for_request(owner))
        h->exit(*this);
}

void Cmd::execute_with(const cls_class_base& owner, const DBConnectionIf& connection)
{
    if (request_handler* h = message_handlers::for_request(owner))
        h->execute(*this, connection);
}

void Cmd::post_recv_with(const cls_class_base& owner, object_model& model, std::istream& in)
{
    if (request_handler* h = message_handlers::for_request(owner))
        h->post_recv(*this, model, in);
}

void Cmd::post_recv_local_with(const cls_class_base& owner, object_model& model, std::istream& in)
{
    if (request_handler* h = message_handlers::for_request(owner))
        h->post_recv_local(*this, model, in);
}

} // namespace trel
