#pragma once
// The requests the server does not carry out: their execute raises
// exception_not_yet_implemented whose text is the class name of the request
// without its namespace, whatever the session's state, and changes nothing.
// The handler of Cmd is one of them, so a request of a registered base class
// that defines no execute of its own (Cmd, CmdSessionBase,
// CmdRequestObjectBase) is answered too, under its own name.

#include "protocol/message_handlers.h"

namespace trel {

class not_implemented_request : public request_handler {
public:
    [[noreturn]] void execute(Cmd& request, const DBConnectionIf& connection) override;
};

} // namespace trel
