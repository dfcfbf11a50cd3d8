/*
 * Edits a set of group references held by the caller, resolving each id through the definition's
 * groups before touching the set. An unknown id therefore changes nothing itself, but ids handled
 * earlier in the same call stay applied: a caller that catches the exception must not commit the
 * set as it is.
 */
#include "shell/commands/admin/group_edits.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "shell/printable_name.h"

namespace orvane_admin {

trel::ref<trel::DBGroup> catalogue_group(const trel::ServerDefinition& definition, const std::string& id)
{
    const auto found = definition.groups.find(trel::group_id(id));
    if (found == definition.groups.end())
        throw std::runtime_error(fmt::format("Group '{}' not found.", printable_name(id)));
    return found->second;
}

void add_groups(trel::group_set& held, const trel::ServerDefinition& definition, const std::vector<std::string>& ids)
{
    for (const std::string& id : ids)
        trel::insert_group(held, catalogue_group(definition, id));
}

void remove_groups(trel::group_set& held, const trel::ServerDefinition& definition,
                   const std::vector<std::string>& ids, const std::string& holder)
{
    for (const std::string& id : ids) {
        // The same id listed twice fails at its second turn, because the first one has already
        // erased the member; the error then says that the holder is not a member.
        const trel::ref<trel::DBGroup> group = catalogue_group(definition, id);
        // By target id: the held reference and the definition's are distinct
        // objects.
        const auto member = std::find_if(held.begin(), held.end(), [&](const trel::ref<trel::DBGroup>& r) {
            return r.object_id() == group.object_id();
        });
        if (member == held.end())
            throw std::runtime_error(fmt::format("{} is not a member of group '{}'.", holder, printable_name(id)));
        held.erase(member);
    }
}

} // namespace orvane_admin
