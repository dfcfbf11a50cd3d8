#pragma once
// The objects a record's pointers reach, gathered while the record is
// prepared. Nodes add to it through std::insert_iterator (ptr_inserter);
// finish() then puts them in address order, each address once, keeping the
// first one added among those of the same address, as an address-ordered set
// would.
//
// A plain vector sorted once rather than a set: a record is prepared once per
// write, and a set would allocate a node for each pointer (a record holding
// a container of many pointers pays that per item).

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

#include "rfx/obj_ref.h"

namespace trel {

class ptr_targets {
public:
    using value_type = obj_ref;
    using iterator = std::vector<obj_ref>::iterator;

    // Appends; the position is not used (what std::insert_iterator needs).
    iterator insert(iterator, const obj_ref& r)
    {
        _items.push_back(r);
        _sorted = _items.size() <= 1;
        return std::prev(_items.end());
    }
    iterator begin() { return _items.begin(); }
    iterator end() { return _items.end(); }

    // Address order, each address once; what was added since is taken in.
    const std::vector<obj_ref>& finish()
    {
        if (!_sorted) {
            const auto by_address = [](const obj_ref& a, const obj_ref& b) { return a < b; };
            if (!std::is_sorted(_items.begin(), _items.end(), by_address))
                std::stable_sort(_items.begin(), _items.end(), by_address);
            const auto same_address = [](const obj_ref& a, const obj_ref& b) { return !(a < b) && !(b < a); };
            _items.erase(std::unique(_items.begin(), _items.end(), same_address), _items.end());
            _sorted = true;
        }
        return _items;
    }
    // Keeps the capacity.
    void clear()
    {
        _items.clear();
        _sorted = true;
    }

private:
    std::vector<obj_ref> _items;
    bool _sorted = true;
};

} // namespace trel
