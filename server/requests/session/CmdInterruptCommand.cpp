// Cancelling what a session is doing, sent on a short second connection
// while the session's own connection may be busy. Only the session's cancel
// flag is set; the running request goes on.

#include "protocol/session/CmdInterruptCommand.h"

#include <typeinfo>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseInterrupted.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/session_log.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class interrupt_request : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        auto& interrupt = static_cast<CmdInterruptCommand&>(request);
        DBSession& session = *connection.session();
        if (!session.authenticated()) {
            request.store_response(new ResponseFailed(interrupt.session()));
            return;
        }
        if (Log::info.active())
            Log::info(LogEntrySession(typeid(CmdInterruptCommand), interrupt.session(), " cancel_current_operation"));
        session.cancel_current_operation();
        request.store_response(new ResponseInterrupted(interrupt.session()));
    }
};

const handler_registration<CmdInterruptCommand, interrupt_request> CmdInterruptCommand_handler;

} // namespace

} // namespace trel
