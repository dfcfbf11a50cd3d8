// Connects the logged-in session to a database, once for its life. The
// session raises when it is connected already, or when the database does not
// exist or its groups do not admit the session's user.

#include "protocol/session/CmdConnect.h"

#include <typeinfo>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/session/ResponseConnect.h"
#include "protocol/ResponseFailed.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/session_log.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class connect_request : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        auto& connect = static_cast<CmdConnect&>(request);
        DBSession& session = *connection.session();
        const bool connected = session.connect(connect.database());
        if (Log::info.active())
            Log::info(LogEntrySession(typeid(CmdConnect), logged_session(session),
                                      "Connect to " + connect.database().text() +
                                          (connected ? " succeeded" : " failed")));
        const ref<DBSession> s(&session);
        if (connected)
            request.store_response(new ResponseConnect(s));
        else
            request.store_response(new ResponseFailed(s));
    }
};

const handler_registration<CmdConnect, connect_request> CmdConnect_handler;

} // namespace

} // namespace trel
