// Login with the user's id and the proof made for the session. A refused
// proof is answered ResponseFailed and may be retried; a second login of a
// logged-in session raises.

#include "protocol/session/CmdLogin.h"

#include <typeinfo>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/SessionServer.h"
#include "database/session_log.h"
#include "server/DatabaseServer.h"
#include "server/peer_fault_log.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class login_request : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        auto& login = static_cast<CmdLogin&>(request);
        DBSession& session = *connection.session();
        const bool accepted = session.authenticate(login.user(), login.proof());
        if (!accepted) {
            DatabaseServer* server = session.server() ? session.server()->database_server() : nullptr;
            log_refused_login(server ? &server->peer_faults() : nullptr, typeid(CmdLogin), logged_session(session),
                              login.user().text(), session.peer_address());
        }
        else if (Log::info.active())
            Log::info(LogEntrySession(typeid(CmdLogin), logged_session(session),
                                      "Login succeeded: " + LogEntry::quoted(login.user().text())));
        const ref<DBSession> s(&session);
        if (accepted)
            request.store_response(new ResponseSuccess(s));
        else
            request.store_response(new ResponseFailed(s));
    }
};

const handler_registration<CmdLogin, login_request> CmdLogin_handler;

} // namespace

} // namespace trel
