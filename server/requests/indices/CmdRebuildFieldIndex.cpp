// Rebuilds one field index named by class and field, or every field index a
// pattern matches: each is made again from the stored objects with the
// default field-index options, aside, and then takes the old one's place
// under its stored path; queries on it wait meanwhile. A rebuild that fails
// (an interrupt included) keeps the old index and is refused; one whose
// index another connection deleted meanwhile is refused too.

#include "protocol/indices/CmdRebuildFieldIndex.h"

#include "error/server_exceptions.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/ObjectDB.h"
#include "index/TypeIndex.h"
#include "server/requests/indices/field_index_target.h"
#include "server/requests/indices/index_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class rebuild_field_index_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace ix = index_requests;
        auto& request = static_cast<CmdRebuildFieldIndex&>(cmd);
        const auto& type = typeid(CmdRebuildFieldIndex);
        const std::string name = ix::named(request.class_id(), request.field());
        const std::string failure = "Failed rebuilding index : " + name;
        ObjectDB* db = ix::admit(request, type, connection, failure, true);
        if (!db)
            return;
        // Not while all indices are rebuilt.
        const ObjectDB::index_readers readers(*db);
        DBSession& session = *connection.session();
        ix::trace(type, session, "Rebuilding index : " + name);
        const ref<DBSession> answer(&session);
        if (ix::pattern_form(request.pattern(), request.class_id(), request.field())) {
            for (const ix::field_index_target& target : ix::match_field_indices(*db, request.pattern()))
                target.owner->rebuild_field_index(session, target.path);
            request.store_response(new ResponseSuccess(answer));
            return;
        }
        if (request.field().empty()) {
            if (!db->type_index(request.class_id()))
                throw exception_typeindex_not_found(request.class_id());
            ix::refuse(request, type, session, failure, exception_not_yet_implemented("rebuilding a type index"));
            return;
        }
        const ix::field_index_target target = ix::find_field_index(*db, request.class_id(), request.field());
        if (!target.owner->rebuild_field_index(session, target.path) || !ix::still_there(target)) {
            // Another connection deleted it meanwhile.
            ix::refuse(request, type, session, failure,
                       exception_index_not_found("Field index not found: " + target.description));
            return;
        }
        ix::trace(type, session, "Rebuilt index : " + target.description);
        request.store_response(new ResponseSuccess(answer));
    }
};

const handler_registration<CmdRebuildFieldIndex, rebuild_field_index_handler> CmdRebuildFieldIndex_handler;

} // namespace

} // namespace trel
