// The database's whole class catalogue, copied for the reply: every class
// record with all its description sets, in ascending order of class id.

#include <mutex>
#include <vector>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/classes/CmdGetClassDesc.h"
#include "protocol/classes/ResponseClassDesc.h"
#include "protocol/ResponseFailed.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_config.h"
#include "server/requests/objects/object_requests.h"

namespace trel {

namespace {

class get_class_desc_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdGetClassDesc&>(cmd);
        DBSession& session = *connection.session();
        const ref<DBSession> self(&session);
        if (!session.authenticated()) {
            if (Log::trace.active())
                Log::trace(LogEntrySession(typeid(CmdGetClassDesc), request.session(), "Failed retrieving class : "));
            request.store_response(new ResponseFailed(self));
            return;
        }
        if (Log::trace.active())
            Log::trace(LogEntrySession(typeid(CmdGetClassDesc), request.session(), "Retrieving class descriptions: "));
        ObjectDB& db = database_of(session);
        std::vector<ClassDescVersions> copies;
        {
            // A define on another connection changes the records in place.
            std::lock_guard catalogue(db.catalogue_mutex());
            if (const ObjectDB::ObjectTypes* types = db.object_types()) {
                copies.reserve(types->descriptions().size());
                for (const auto& [id, record] : types->descriptions())
                    copies.push_back(*record);
            }
        }
        request.store_response(new ResponseClassDesc(self, std::move(copies)));
    }
};

} // namespace

const handler_registration<CmdGetClassDesc, get_class_desc_handler> CmdGetClassDesc_handler;

} // namespace trel
