#pragma once
// The root of every reply of the wire protocol. Every reply the server sends
// derives from ResponseSessionBase and answers true to exactly one of
// success() and failed().
//
// post_send of a reply that writes trailing data is a server-side operation:
// its body hands the call to the handler registered for the class that
// defines it (message_handlers.h).

#include <iosfwd>

#include "rfx/descriptors/cls.h"

namespace trel {

class object_model;
class srl_bin;

class Response {
public:
    static cls<Response> kmv_class; // "trel::Response"
    static void kmv_class_init(cls<Response>& c);

    Response() = default;
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;
    virtual ~Response();

    // Server: writes what follows the reply; nothing here.
    virtual void post_send(object_model& model, std::ostream& out) const;
    // Client: reads what follows the reply; nothing here.
    virtual void post_recv(object_model& model, std::istream& in);
    // Client: the reader post_recv reads records through, kept by replies
    // that carry records; the others ignore it.
    virtual void read_through(srl_bin&) {}
    virtual bool failed() const;
    virtual bool success() const;
    // Replies carry no text: always empty.
    virtual const char* message() const;

protected:
    // The body of a server-side post_send of the class `owner`.
    void post_send_with(const cls_class_base& owner, object_model& model, std::ostream& out) const;
};

} // namespace trel
