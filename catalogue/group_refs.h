#pragma once
// Sets of group references, as users and database definitions hold them.
//
// References are told apart by target id. A reference made from a group
// object that has no id yet carries the not-assigned id until an object
// model writes it and gives it the group's id in that model; until then such
// references order after every other, by the group's address, so distinct
// new groups stay distinct elements. Once ids were given the set may be out
// of order; the operations below put it back in order first.

#include <set>

#include "catalogue/DBGroup.h"
#include "rfx/objects/ref.h"

namespace trel {

struct group_order {
    bool operator()(const ref<DBGroup>& a, const ref<DBGroup>& b) const;
};

using group_set = std::set<ref<DBGroup>, group_order>;

// Inserts a copy of r unless the set holds the same group: a reference with
// its target id, or one to the same group object. A null reference is not
// inserted. Whether the group is in the set afterwards.
bool insert_group(group_set& set, const ref<DBGroup>& r);
// Whether the set holds a reference to that group object (loaded, or not
// yet given an id).
bool contains_group(const group_set& set, const DBGroup* group);
// Whether the two sets share a group (the same target id).
bool share_group(const group_set& a, const group_set& b);

} // namespace trel
