// A new field index on a field of a class, built from the stored objects
// and committed. An index that exists already stays as it is and the
// request is refused.

#include "protocol/indices/CmdCreateFieldIndex.h"

#include <mutex>
#include <shared_mutex>

#include "error/server_exceptions.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "index/FieldIndex.h"
#include "database/ObjectDB.h"
#include "index/TypeIndex.h"
#include "server/requests/indices/index_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class create_field_index_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace ix = index_requests;
        auto& request = static_cast<CmdCreateFieldIndex&>(cmd);
        const auto& type = typeid(CmdCreateFieldIndex);
        const std::string name = ix::named(request.class_id(), request.field());
        const std::string failure = "Failed creating index : " + name;
        ObjectDB* db = ix::admit(request, type, connection, failure, true);
        if (!db)
            return;
        // Not while all indices are rebuilt.
        const ObjectDB::index_readers readers(*db);
        DBSession& session = *connection.session();
        ix::trace(type, session, "Creating index : " + name);
        TypeIndex* t = db->type_index(request.class_id());
        if (!t)
            throw exception_typeindex_not_found(request.class_id());
        {
            std::shared_lock l(t->lock());
            if (FieldIndex* there = t->field_index(request.field())) {
                ix::refuse(request, type, session, failure,
                           exception_fieldindex_init_error("Field index exists already", name,
                                                           filepath(there->filename())));
                return;
            }
        }
        // Every way the index cannot be made throws its reason.
        FieldIndex* made = t->create_field_index(session, request.field(), request.options());
        // Described while still there: another connection may delete it at once.
        std::string line = name;
        {
            std::shared_lock l(t->lock());
            for (const auto& [path, f] : t->field_indices())
                if (f == made)
                    line = ix::described(*f);
        }
        ix::trace(type, session, "Created index : " + line);
        request.store_response(new ResponseSuccess(ref<DBSession>(&session)));
    }
};

const handler_registration<CmdCreateFieldIndex, create_field_index_handler> CmdCreateFieldIndex_handler;

} // namespace

} // namespace trel
