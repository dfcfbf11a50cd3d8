// Adds a user of the server's catalogue to groups, then takes it out of
// groups. Only from the server's own database (the command loop has checked
// that the user administers the server). A group to add that does not exist
// is made with an empty description; a group to take away that does not
// exist is skipped. Nothing is stored when nothing changed, nor when the
// change would leave nobody administering the server (catalogue_guard.h).

#include "protocol/admin/CmdUserGroups.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "catalogue/group_refs.h"
#include "client/odb.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/DatabaseServer.h"
#include "server/catalogue_guard.h"
#include "server/requests/admin/catalogue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

// The members of a group set as ids and objects, to tell whether it changed.
std::vector<std::pair<obj_id, const void*>> members_of(const group_set& groups)
{
    std::vector<std::pair<obj_id, const void*>> out;
    for (const ref<DBGroup>& r : groups)
        out.emplace_back(r.object_id(), r.ptr_n());
    std::sort(out.begin(), out.end());
    return out;
}

// Takes every reference to the catalogue's group out of the set: those with
// its id and those to its object.
void remove_group(group_set& groups, const ref<DBGroup>& group)
{
    const obj_id id = group.object_id();
    const bool has_id = id != obj_id::na() && id != obj_id::null();
    const void* object = group.ptr_n();
    std::erase_if(groups, [&](const ref<DBGroup>& r) {
        return (has_id && r.object_id() == id) || (object && r.ptr_n() == object);
    });
}

class user_groups_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace cr = catalogue_requests;
        auto& request = static_cast<CmdUserGroups&>(cmd);
        if (!cr::on_server_database(*connection.session())) {
            cr::refuse(request);
            return;
        }
        cr::edit e(connection.server());
        const obj_id definition = e.client().objectid(obj_ref(&ServerDefinition::kmv_class, &e.definition()));
        const catalogue_guard::view catalogue_before = catalogue_guard::view_of(e.definition(), definition);
        DBUser* user = e.user(request.user());
        if (!user) {
            cr::refuse(request);
            return;
        }
        group_set& groups = user->groups();
        const auto before = members_of(groups);
        for (const group_id& id : request.add_groups()) {
            bool made = false;
            insert_group(groups, e.group_or_new(id, made));
        }
        for (const group_id& id : request.remove_groups()) {
            const auto it = e.definition().groups.find(id);
            if (it != e.definition().groups.end())
                remove_group(groups, it->second);
        }
        std::vector<obj_ref> changed;
        if (members_of(groups) != before)
            changed.emplace_back(&DBUser::kmv_class, user);
        if (e.made_groups())
            changed.emplace_back(&ServerDefinition::kmv_class, &e.definition());
        if (!changed.empty()) {
            try {
                catalogue_guard::check(catalogue_before, catalogue_guard::view_of(e.definition(), definition));
            } catch (...) {
                // The catalogue in memory holds the refused change: read
                // again before its next use.
                connection.server().objects_changed();
                throw;
            }
            e.commit(changed);
        }
        cr::succeed(request);
    }
};

const handler_registration<CmdUserGroups, user_groups_handler> CmdUserGroups_handler;

} // namespace

} // namespace trel
