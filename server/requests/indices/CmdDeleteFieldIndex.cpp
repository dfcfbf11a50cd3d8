// Deletes one field index named by class and field, or every field index a
// pattern matches. The index found is erased under its own stored path, so
// a field named without its class qualifier deletes the index it found; a
// delete that leaves the index in place is refused.

#include "protocol/indices/CmdDeleteFieldIndex.h"

#include "error/server_exceptions.h"

#include "protocol/ResponseSuccess.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "index/TypeIndex.h"
#include "server/requests/indices/field_index_target.h"
#include "server/requests/indices/index_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class delete_field_index_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace ix = index_requests;
        auto& request = static_cast<CmdDeleteFieldIndex&>(cmd);
        const auto& type = typeid(CmdDeleteFieldIndex);
        const std::string name = ix::named(request.class_id(), request.field());
        const std::string failure = "Failed deleting index : " + name;
        ObjectDB* db = ix::admit(request, type, connection, failure, true);
        if (!db)
            return;
        // Not while all indices are rebuilt.
        const ObjectDB::index_readers readers(*db);
        DBSession& session = *connection.session();
        ix::trace(type, session, "Deleting index : " + name);
        const ref<DBSession> answer(&session);
        if (ix::pattern_form(request.pattern(), request.class_id(), request.field())) {
            for (const ix::field_index_target& target : ix::match_field_indices(*db, request.pattern()))
                target.owner->erase_field_index(session, target.path);
            request.store_response(new ResponseSuccess(answer));
            return;
        }
        const ix::field_index_target target = ix::find_field_index(*db, request.class_id(), request.field());
        target.owner->erase_field_index(session, target.path);
        if (ix::still_there(target)) {
            ix::refuse(request, type, session, failure,
                       exception_fieldindex_init_error("Field index made again while it was deleted",
                                                       target.description, filepath()));
            return;
        }
        ix::trace(type, session, "Deleted index : " + target.description);
        request.store_response(new ResponseSuccess(answer));
    }
};

const handler_registration<CmdDeleteFieldIndex, delete_field_index_handler> CmdDeleteFieldIndex_handler;

} // namespace

} // namespace trel
