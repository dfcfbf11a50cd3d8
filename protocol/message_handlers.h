#pragma once
// Where the wire messages meet the server. The message classes live in this
// library, below the server, so that the shell and the client library carry
// them without linking the server. Their server-side operations (enter,
// post_recv, post_recv_local, execute and exit of a request; post_send of a
// reply that writes trailing data) keep their names and slots in the
// classes, and each body hands the call to the handler registered for the
// class that defines the operation. A subclass that does not override an
// operation therefore reaches its base's handler, as it would reach the
// base's body. With no handler registered an operation does nothing: that is
// the shell's and the client's behaviour.
//
// The server registers one handler per class at start-up (static
// registration objects of its own library), before any connection is
// served. Registration and look-up are guarded, so tests may register and
// remove handlers while nothing runs.

#include <iosfwd>

namespace trel {

class Cmd;
class Response;
class DBConnectionIf;
class object_model;
class cls_class_base;

class request_handler {
public:
    virtual ~request_handler();

    // True when the request took something that exit must give back (a side
    // of the object store). exit runs only after an enter that answered
    // true; an enter that raises must leave nothing taken.
    virtual bool enter(Cmd& request, std::istream& in);
    virtual void post_recv(Cmd& request, object_model& model, std::istream& in);
    virtual void post_recv_local(Cmd& request, object_model& model, std::istream& in);
    // Stores the request's one reply (Cmd::store_response) or raises.
    virtual void execute(Cmd& request, const DBConnectionIf& connection);
    virtual void exit(Cmd& request);
};

class response_handler {
public:
    virtual ~response_handler();

    // Writes what follows the reply on the stream.
    virtual void post_send(const Response& reply, object_model& model, std::ostream& out);
};

namespace message_handlers {

// Registers the handler of the class, replacing an earlier one; null
// removes it. The handler is not owned and must outlive its registration.
void install(const cls_class_base& owner, request_handler* handler);
void install(const cls_class_base& owner, response_handler* handler);

// The handler registered for exactly that class, or null.
request_handler* for_request(const cls_class_base& owner);
response_handler* for_response(const cls_class_base& owner);

} // namespace message_handlers

// A handler registered for class T while the object lives: the server
// defines one static object per handled class.
template <class T, class Handler>
class handler_registration {
public:
    handler_registration() { message_handlers::install(T::kmv_class, &_handler); }
    ~handler_registration() { message_handlers::install(T::kmv_class, static_cast<decltype(&_handler)>(nullptr)); }
    handler_registration(const handler_registration&) = delete;
    handler_registration& operator=(const handler_registration&) = delete;

    Handler& handler() { return _handler; }

private:
    Handler _handler;
};

} // namespace trel
