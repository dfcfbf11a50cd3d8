// Stopping the server. The stop runs on this connection's thread: it shuts
// every other connection down and waits for them, while this connection's
// socket is shut for reading only, so the reply still goes out. No thread
// is left behind that could outlive the server.

#include "protocol/session/CmdStopServer.h"

#include "protocol/ResponseFailed.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/DatabaseServer.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class stop_server_request : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        DBSession& session = *connection.session();
        const ref<DBSession> s(&session);
        if (!session.authenticated()) {
            request.store_response(new ResponseFailed(s));
            return;
        }
        connection.server().shut_down();
        request.store_response(new ResponseSuccess(s));
    }
};

const handler_registration<CmdStopServer, stop_server_request> CmdStopServer_handler;

} // namespace

} // namespace trel
