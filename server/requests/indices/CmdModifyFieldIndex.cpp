// Merges options into the options of a type index (an empty field) or of a
// field index, or of every type and field index a pattern matches, and
// commits the changed index objects through the database's own client in
// one commit.

#include "protocol/indices/CmdModifyFieldIndex.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "error/server_exceptions.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/message_handlers.h"
#include "rfx/objects/obj_ref.h"
#include "database/DBConnectionIf.h"
#include "index/FieldIndex.h"
#include "database/ObjectDB.h"
#include "index/IndexHost.h"
#include "index/TypeIndex.h"
#include "server/requests/indices/field_index_target.h"
#include "server/requests/indices/index_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

// One index to change: the type index itself (empty path) or its field
// index under the path.
struct index_change {
    TypeIndex* owner;
    field_name path;
};

// Changes the options and commits, under the catalogue lock that covers the
// stored members of index objects; each type index is locked while its
// objects change and unlocked before the commit, which may wait for upkeep
// that needs it. An index deleted meanwhile is passed over.
void apply_changes(ObjectDB& db, const std::vector<index_change>& changes, const option_set& options)
{
    IndexHost* host = db.index_host();
    if (!host)
        return;
    IndexClient& client = host->dom();
    std::lock_guard catalogue(db.catalogue_mutex());
    std::vector<obj_ref> changed;
    const auto merge = [&](DBItemBase& item, const obj_ref& stored) {
        // Replaced values are destroyed by the merge: the client forgets
        // them first, and records the values anew when it stores the item.
        forget_option_values(client, item);
        item.add_options(options);
        changed.push_back(stored);
    };
    for (const index_change& c : changes) {
        std::unique_lock l(c.owner->lock());
        if (c.path.empty()) {
            merge(*c.owner, obj_ref(TypeIndex::kmv_class, c.owner));
            continue;
        }
        const auto it = c.owner->field_indices().find(c.path);
        if (it != c.owner->field_indices().end())
            merge(*it->second, obj_ref(FieldIndex::kmv_class, it->second));
    }
    if (changed.empty())
        return;
    for (const obj_ref& r : changed)
        client.updated(r);
    client.commit(changed);
}

class modify_field_index_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace ix = index_requests;
        auto& request = static_cast<CmdModifyFieldIndex&>(cmd);
        const auto& type = typeid(CmdModifyFieldIndex);
        const std::string name = ix::named(request.class_id(), request.field());
        const std::string failure = "Failed modifying index : " + name;
        ObjectDB* db = ix::admit(request, type, connection, failure, true);
        if (!db)
            return;
        // Not while all indices are rebuilt.
        const ObjectDB::index_readers readers(*db);
        DBSession& session = *connection.session();
        ix::trace(type, session, "Modifying index : " + name);
        const ref<DBSession> answer(&session);

        std::vector<index_change> changes;
        std::string success;
        if (ix::pattern_form(request.pattern(), request.class_id(), request.field())) {
            // The walk holds the catalogue lock: it only records.
            db->apply_to_db_index(request.pattern(), [&changes](DBItemBase* item) {
                if (auto* t = dynamic_cast<TypeIndex*>(item))
                    changes.push_back({t, field_name()});
                else if (auto* f = dynamic_cast<FieldIndex*>(item))
                    changes.push_back({f->type_index(), f->fieldname()});
            });
        } else if (request.field().empty()) {
            TypeIndex* t = db->type_index(request.class_id());
            if (!t)
                throw exception_typeindex_not_found(request.class_id());
            changes.push_back({t, field_name()});
        } else {
            const ix::field_index_target target = ix::find_field_index(*db, request.class_id(), request.field());
            changes.push_back({target.owner, target.path});
            success = target.description;
        }
        apply_changes(*db, changes, request.options());
        if (!success.empty())
            ix::trace(type, session, "Modified index : " + success);
        request.store_response(new ResponseSuccess(answer));
    }
};

const handler_registration<CmdModifyFieldIndex, modify_field_index_handler> CmdModifyFieldIndex_handler;

} // namespace

} // namespace trel
