// Keeps the serializer ids and version the client holds in its client
// record, and answers with those of the connected database.

#include "protocol/session/CmdPeerDetails.h"

#include <mutex>
#include <typeinfo>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/ResponseFailed.h"
#include "protocol/session/ResponsePeerDetails.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_config.h"
#include "database/session_log.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class peer_details_request : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        const auto& details = static_cast<const CmdPeerDetails&>(request);
        DBSession& session = *connection.session();
        // The reply names the session as the request did.
        const ref<DBSession> s = static_cast<const CmdSessionBase&>(request).session();
        ObjectDB* db = session.database();
        if (!db || !db->object_types()) {
            if (Log::info.active())
                Log::info(LogEntrySession(typeid(CmdPeerDetails), logged_session(session), "Peer details failed"));
            request.store_response(new ResponseFailed(s));
            return;
        }
        if (DBClient* client = session.client().ptr_t())
            client->client_details(details.peer_details());
        if (Log::info.active())
            Log::info(LogEntrySession(typeid(CmdPeerDetails), logged_session(session), "Peer details succeeded"));
        // Commits of other sessions register serializers under this lock.
        std::lock_guard lock(db->catalogue_mutex());
        request.store_response(new ResponsePeerDetails(s, db->object_types()->srl_reg()));
    }
};

const handler_registration<CmdPeerDetails, peer_details_request> CmdPeerDetails_handler;

} // namespace

} // namespace trel
