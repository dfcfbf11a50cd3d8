#pragma once
// What the units of the TCP client share: the lines it logs about failed
// exchanges, and the test of a reply's class.

#include <exception>
#include <string>

#include "client/ODBClientIf.h"
#include "client/client_errors.h"
#include "protocol/Cmd.h"
#include "protocol/objects/ResponseObjectBase.h"
#include "protocol/ResponseSessionBase.h"

namespace trel::odb_client {

// The run-time type of the exception, as the compiler's names spell it.
std::string type_name(const std::exception& e);
// "Caught <type>: <what>", with ", rethrowing" when it leaves the exchange.
void log_caught(const std::exception& e, bool rethrowing);
void log_caught_unknown();
// The registered class id of a request or reply.
std::string class_of(const Cmd& request);
std::string class_of(const ResponseSessionBase& reply);

} // namespace trel::odb_client

namespace trel {

template <class R>
R& ODBClientIf::expect(ResponseSessionBase& reply, const Cmd& request)
{
    check_refused(reply, request);
    if (auto* r = dynamic_cast<R*>(&reply))
        return *r;
    // Records behind an object reply nobody reads would be taken for the
    // next reply.
    if (dynamic_cast<const ResponseObjectBase*>(&reply))
        drop_connection();
    throw exception_unexpected_reply(odb_client::class_of(reply), odb_client::class_of(request));
}

} // namespace trel
