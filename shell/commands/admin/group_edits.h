#pragma once
// Changes to the groups a user or a database definition belongs to, made on
// the cached server definition before one commit.

#include <string>
#include <vector>

#include "catalogue/ServerDefinition.h"
#include "catalogue/group_refs.h"

namespace orvane_admin {

// The definition's group of that id; an unknown id throws "Group '<id>' not
// found.".
trel::ref<trel::DBGroup> catalogue_group(const trel::ServerDefinition& definition, const std::string& id);
// Adds each named group to `held` (a group held already stays once).
void add_groups(trel::group_set& held, const trel::ServerDefinition& definition, const std::vector<std::string>& ids);
// Removes each named group from `held`; one not held throws "<holder> is not
// a member of group '<id>'.".
void remove_groups(trel::group_set& held, const trel::ServerDefinition& definition,
                   const std::vector<std::string>& ids, const std::string& holder);

} // namespace orvane_admin
