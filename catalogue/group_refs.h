#pragma once
// Sets of group references, as users and database definitions hold them.
// A set tells its elements apart by target id, so a reference to a group
// that has no id yet is first given one: by its object model when it has
// one, else by the process-wide object list, which gives a live object an
// id on first sight. Distinct groups thus stay distinct elements.

#include <set>

#include "catalogue/DBGroup.h"
#include "rfx/ref.h"

namespace trel {

using group_set = std::set<ref<DBGroup>>;

// r with a real target id (or the null id for a null reference), its cached
// group and its model kept.
ref<DBGroup> identified(const ref<DBGroup>& r);

// Inserts a copy of r unless the set holds a reference with its target id;
// a null reference is not inserted. True when the group is in the set
// afterwards.
bool insert_group(group_set& set, const ref<DBGroup>& r);

} // namespace trel
