/*
 * Stores the response to a client-record request in the request itself. A caller runs logged_in
 * first and must return at once when it yields false, because the failure is then already stored;
 * answer stores the reply that names the record. Log texts are built only while the info channel
 * is active.
 */
#include "server/requests/session/client_record_replies.h"

#include <string>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/Cmd.h"
#include "protocol/ResponseFailed.h"
#include "protocol/session/ResponseNewClient.h"
#include "database/session_log.h"
#include "server/types/DBSession.h"

namespace trel::client_record_replies {

bool logged_in(Cmd& request, DBSession& session, const ref<DBSession>& named, const std::type_info& reporter)
{
    if (session.authenticated())
        return true;
    if (Log::info.active())
        Log::info(LogEntrySession(reporter, logged_session(session), "Session not authenticated"));
    request.store_response(new ResponseFailed(named));
    return false;
}

void answer(Cmd& request, DBSession& session, const ref<DBSession>& named, const ref<DBClient>& client,
            const std::type_info& reporter)
{
    if (Log::info.active()) {
        Log::info(LogEntrySession(reporter, logged_session(session),
                                  "Client " + static_cast<std::string>(client.object_id())));
        // A null pointer drops only the index line; the reply below is stored either way.
        if (const DBClient* record = client.ptr_t())
            Log::info(LogEntrySession(reporter, logged_session(session),
                                      "Client index " +
                                          std::to_string(static_cast<unsigned long>(record->clientix()))));
    }
    request.store_response(new ResponseNewClient(named, client));
}

} // namespace trel::client_record_replies
