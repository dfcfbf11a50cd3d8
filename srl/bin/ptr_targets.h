#pragma once
// The objects a record's pointers reach, gathered while the record is
// prepared. Nodes add to it through std::insert_iterator (ptr_inserter);
// finish() then keeps each address once, the first one added, in the order
// they were added (the body's order): what is written next never depends on
// where the objects happen to lie in memory.
//
// A plain vector rather than a set: a record is prepared once per write,
// and a set would allocate a node for each pointer (a record holding a
// container of many pointers pays that per item).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "rfx/objects/obj_ref.h"

namespace trel {

class ptr_targets {
public:
    using value_type = obj_ref;
    using iterator = std::vector<obj_ref>::iterator;

    // Appends; the position is not used (what std::insert_iterator needs).
    iterator insert(iterator, const obj_ref& r)
    {
        _items.push_back(r);
        _finished = _items.size() <= 1;
        return std::prev(_items.end());
    }
    iterator begin() { return _items.begin(); }
    iterator end() { return _items.end(); }

    // Each address once (the first added), in the order added; what was
    // added since is taken in.
    const std::vector<obj_ref>& finish()
    {
        if (!_finished) {
            drop_repeats();
            _finished = true;
        }
        return _items;
    }
    // Keeps the capacity.
    void clear()
    {
        _items.clear();
        _finished = true;
    }

private:
    static std::uintptr_t address(const obj_ref& r) { return reinterpret_cast<std::uintptr_t>(r.ptr()); }

    void drop_repeats()
    {
        const std::size_t n = _items.size();
        if (n <= 16) {
            // A few pointers: comparing each with those kept is cheapest.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uintptr_t a = address(_items[i]);
                bool seen = false;
                for (std::size_t k = 0; k < kept && !seen; ++k)
                    seen = address(_items[k]) == a;
                if (!seen)
                    _items[kept++] = _items[i];
            }
            _items.resize(kept);
            return;
        }
        // Many: sorted by address with their positions, the first of each
        // address marked, then kept in their own order.
        _order.clear();
        for (std::size_t i = 0; i < n; ++i)
            _order.emplace_back(address(_items[i]), i);
        std::sort(_order.begin(), _order.end());
        _keep.assign(n, false);
        for (std::size_t i = 0; i < n; ++i)
            if (i == 0 || _order[i].first != _order[i - 1].first)
                _keep[_order[i].second] = true;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (_keep[i])
                _items[kept++] = _items[i];
        _items.resize(kept);
    }

    std::vector<obj_ref> _items;
    bool _finished = true;
    // Scratch of drop_repeats, kept for its capacity.
    std::vector<std::pair<std::uintptr_t, std::size_t>> _order;
    std::vector<bool> _keep;
};

} // namespace trel
