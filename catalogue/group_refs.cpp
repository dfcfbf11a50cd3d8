/*
 * Keeps sets of group references ordered by object id, although an id can be assigned while its
 * reference is already in a set. Insertion therefore checks the order first, and membership by
 * object scans instead of searching the tree.
 */
#include "catalogue/group_refs.h"

#include <algorithm>
#include <functional>

namespace trel {

namespace {

bool unassigned(const ref<DBGroup>& r) { return r.object_id() == obj_id::na(); }

// Ids given after insertion can leave the tree out of order; rebuilding
// merges references that now name the same group.
void restore_order(group_set& set)
{
    if (std::is_sorted(set.begin(), set.end(), set.key_comp()))
        return;
    group_set sorted;
    for (const ref<DBGroup>& r : set)
        sorted.insert(r);
    set.swap(sorted);
}

} // namespace

bool group_order::operator()(const ref<DBGroup>& a, const ref<DBGroup>& b) const
{
    // Assigned ids decide alone: two references with id 7 are equivalent even if they cache
    // different addresses.
    const obj_id ia = a.object_id(), ib = b.object_id();
    if (ia != ib)
        return ia < ib;
    if (ia != obj_id::na())
        return false;
    return std::less<const void*>{}(a.ptr_n(), b.ptr_n());
}

bool insert_group(group_set& set, const ref<DBGroup>& r)
{
    if (r.object_id() == obj_id::null())
        return false;
    restore_order(set);
    // The comparator would miss the same object held once without an id and once with one.
    if (const void* p = r.ptr_n(); p && contains_group(set, static_cast<const DBGroup*>(p)))
        return true;
    set.insert(r);
    return true;
}

bool contains_group(const group_set& set, const DBGroup* group)
{
    if (!group)
        return false;
    return std::any_of(set.begin(), set.end(), [group](const ref<DBGroup>& r) { return r.ptr_n() == group; });
}

bool share_group(const group_set& a, const group_set& b)
{
    // Unassigned ids compare equal, so without the skip two different new groups would count as
    // shared.
    for (const ref<DBGroup>& x : a)
        if (!unassigned(x))
            for (const ref<DBGroup>& y : b)
                if (x.object_id() == y.object_id())
                    return true;
    return false;
}

} // namespace trel
