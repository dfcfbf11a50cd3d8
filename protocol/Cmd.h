#pragma once
// The root of every request of the wire protocol.
//
// A request is written by the client as one library whose root record is
// the request, through the descriptor of its own class; the server reads it
// through the descriptor of Cmd, binds it to its session, runs enter,
// post_recv and execute, writes the reply that execute stored, and runs
// exit. The server-side operations hand the call to the handler registered
// for the class that defines them (message_handlers.h); without one they do
// nothing.
//
// Cmd declares no reflected member, so a request's body holds only what its
// subclasses declare.

#include <iosfwd>
#include <memory>

#include "protocol/session_needs.h"
#include "rfx/descriptors/cls.h"

namespace trel {

class DBConnectionIf;
class Response;
class object_model;

class Cmd {
public:
    static cls<Cmd> kmv_class; // "trel::Cmd"
    static void kmv_class_init(cls<Cmd>& c);

    // No reply stored.
    Cmd() = default;
    Cmd(const Cmd&) = delete;
    Cmd& operator=(const Cmd&) = delete;
    // Does not delete the stored reply: whoever runs the request owns it.
    virtual ~Cmd();

    // Server: stores the one reply (store_response) or raises.
    virtual void execute(const DBConnectionIf& connection);
    // Client: writes what follows the request on the stream; nothing here.
    virtual void post_send(object_model& model, std::ostream& out) const;
    // Server: reads what followed the request.
    virtual void post_recv(object_model& model, std::istream& in);
    // In-process client: post_recv with the same arguments.
    virtual void post_recv_local(object_model& model, std::istream& in);
    // Server: takes what the turn needs (a side of the object store).
    virtual void enter(std::istream& in);
    // Server: gives back what enter took; nothing when enter took nothing
    // (it raised, or never ran because the session could not be bound).
    virtual void exit();
    // The reply execute stored, or null. Not handed over.
    virtual Response* response() const;

    // What the session needs before the request may have any effect
    // (session_needs.h).
    virtual session_needs needs() const;
    // True when the request writes data after itself (the records of a
    // commit). A turn that refuses such a request before enter leaves them
    // unread, so the connection is out of step and must be closed.
    virtual bool sends_trailing_data() const;

    // Stores the reply of execute; whoever runs the request takes it. A
    // reply stored earlier and not taken is deleted.
    void store_response(Response* reply);
    // Hands the stored reply over, leaving none.
    std::unique_ptr<Response> take_response();

    // Whether enter took something that exit has not given back yet.
    bool side_taken() const { return _side_taken; }

protected:
    // The bodies of the server-side operations of the class `owner` (the
    // class whose override runs): each hands the call to the handler
    // registered for that class.
    void enter_with(const cls_class_base& owner, std::istream& in);
    void exit_with(const cls_class_base& owner);
    void execute_with(const cls_class_base& owner, const DBConnectionIf& connection);
    void post_recv_with(const cls_class_base& owner, object_model& model, std::istream& in);
    void post_recv_local_with(const cls_class_base& owner, object_model& model, std::istream& in);

private:
    Response* _response = nullptr;
    bool _side_taken = false;
};

} // namespace trel
