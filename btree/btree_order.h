#pragma once
// Orders of the field-index pairs (key, object id): keys by their type's
// order, equal keys by the id as an unsigned 64-bit number.

#include <cmath>
#include <type_traits>
#include <utility>

#include "rfx/objects/obj_id.h"

namespace trel {

namespace btree_detail {

template <class K>
bool key_less(const K& a, const K& b) {
    if constexpr (std::is_floating_point_v<K>) {
        // NaN would be equivalent to every key and break the order; it sorts
        // after every number instead, all NaNs as one key.
        if (std::isnan(b))
            return !std::isnan(a);
        if (std::isnan(a))
            return false;
        return a < b;
    } else if constexpr (std::is_same_v<K, obj_id>) {
        return a.value() < b.value();
    } else {
        return a < b;
    }
}

} // namespace btree_detail

template <class K>
struct cmpk {
    bool operator()(const K& a, const K& b) const { return btree_detail::key_less(a, b); }
};

template <class K>
struct cmpkv {
    bool operator()(const std::pair<K, obj_id>& a, const std::pair<K, obj_id>& b) const {
        if (btree_detail::key_less(a.first, b.first))
            return true;
        if (btree_detail::key_less(b.first, a.first))
            return false;
        return a.second.value() < b.second.value();
    }
};

// One comparator for both places of the tree's template, for trees over plain
// integer keys and values (the index-file analyser).
template <class K, class V>
struct btree_insert_op {
    bool operator()(const K& a, const K& b) const { return a < b; }
    bool operator()(const std::pair<K, V>& a, const std::pair<K, V>& b) const { return a < b; }
};

} // namespace trel
