#pragma once
// The failure reply that carries an exception raised on the server while a
// request ran. The exception travels as a record of its own in the reply's
// library, under its own class id and with its reflected members, so the
// client holds an object of the same class and raises it again.

#include "protocol/ResponseFailed.h"

namespace trel {

class exception_odb_base;

class ResponseFailedException : public ResponseFailed {
public:
    static cls<ResponseFailedException> kmv_class; // "trel::ResponseFailedException"
    static void kmv_class_init(cls<ResponseFailedException>& c);

    // No exception; the reader fills it.
    ResponseFailedException();
    // Takes the exception itself over (no copy); null carries none.
    ResponseFailedException(const ref<DBSession>& session, exception_odb_base* carried);
    // Deletes the carried exception.
    ~ResponseFailedException() override;

    const exception_odb_base* carried() const { return _exception; }

    // Client: raises a copy of the carried exception as its own class, or
    // returns when there is none or its class does not travel.
    void rethrow() const;

private:
    // Reflected.
    exception_odb_base* _exception = nullptr;
};

// The older way to raise a carried exception, used when the exception's own
// raise() returns: the copy of the first class of the fixed table of 38
// wire exceptions that the exception belongs to. Returns when it belongs to
// none.
void rethrow_by_table(const exception_odb_base& carried);

} // namespace trel
