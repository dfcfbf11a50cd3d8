// Gives the logged-in session a new client record, which its database
// numbers with a client index.

#include "protocol/CmdNewClient.h"

#include <typeinfo>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseNewClient.h"
#include "protocol/message_handlers.h"
#include "src/core/server/DBConnectionIf.h"
#include "src/core/server/requests/session_log.h"
#include "src/core/server/types/DBSession.h"

namespace trel {

namespace {

class new_client_request : public request_handler {
public:
    // Works on the connection's own session, while both replies carry the session reference taken
    // from the request. The connection must have a session by now, since its pointer is
    // dereferenced at once.
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        DBSession& session = *connection.session();
        // The reply names the session as the request did.
        const ref<DBSession> s = static_cast<const CmdSessionBase&>(request).session();
        // Tested before new_client(), so a refused request creates no record and takes no client
        // index.
        if (!session.authenticated()) {
            if (Log::info.active())
                Log::info(LogEntrySession(typeid(CmdNewClient), logged_session(session), "Session not authenticated"));
            request.store_response(new ResponseFailed(s));
            return;
        }
        const ref<DBClient> client = session.new_client();
        // The guard keeps the log texts from being built when info logging is off.
        if (Log::info.active()) {
            Log::info(LogEntrySession(typeid(CmdNewClient), logged_session(session),
                                      "Client " + static_cast<std::string>(client.object_id())));
            // The id above comes from the reference itself, but the index is read from the record,
            // so this entry is left out when the reference resolves to none.
            if (const DBClient* record = client.ptr_t())
                Log::info(LogEntrySession(typeid(CmdNewClient), logged_session(session),
                                          "Client index " + std::to_string(static_cast<unsigned long>(record->clientix()))));
        }
        request.store_response(new ResponseNewClient(s, client));
    }
};

const handler_registration<CmdNewClient, new_client_request> CmdNewClient_handler;

} // namespace

} // namespace trel
