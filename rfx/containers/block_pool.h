#pragma once
// Objects of one type made a block at a time, and the places of dropped ones
// taken again first. A read makes a record or two per object it reads: a heap
// block each cost a call and a header per object, and as many calls again to
// free them. Every block goes at once with clear(); recycle() frees every
// place and keeps the blocks for the next values.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "rfx/containers/large_allocator.h"

namespace trel {

template <class T>
class block_pool {
public:
    // The places there are without a new block.
    std::size_t spare() const { return _left + _dropped.size() + _kept; }

    // Room for n more at once: a read of n objects reserves its n in one
    // block.
    void reserve(std::size_t n)
    {
        if (spare() < n)
            grow(n - spare());
    }

    // A default-made T, in a dropped place or a new one.
    T* take()
    {
        if (!_dropped.empty()) {
            T* p = _dropped.back();
            _dropped.pop_back();
            *p = T{};
            return p;
        }
        if (_left == 0) {
            if (_used < _blocks.size())
                next_kept();
            else
                grow(std::max<std::size_t>(min_block, _blocks.empty() ? 0 : 2 * _blocks.size() * min_block));
        }
        --_left;
        T* p = _next++;
        // A kept block holds the values of its last use.
        if (_again)
            *p = T{};
        return p;
    }

    // The place of p, taken from this pool, is free again.
    void give(T* p) { _dropped.push_back(p); }

    // Destroys every T the pool made.
    void clear()
    {
        _blocks.clear();
        _used = 0;
        _kept = 0;
        _next = nullptr;
        _left = 0;
        _again = false;
        _dropped.clear();
    }

    // Every place is free again, and the blocks stay for the next values: a
    // cache emptied and filled again, read after read, takes its places from
    // the last read's blocks instead of the allocator (and the pages anew).
    // What a place held stays until it is taken again.
    void recycle()
    {
        _used = 0;
        _kept = 0;
        for (const block& b : _blocks)
            _kept += b.size;
        _next = nullptr;
        _left = 0;
        _again = false;
        _dropped.clear();
    }

private:
    static constexpr std::size_t min_block = 64;

    struct block {
        // Never grown, so the places stay where they are.
        std::vector<T, large_allocator<T>> places;
        std::size_t size;
    };

    // Goes on with the next kept block.
    void next_kept()
    {
        block& b = _blocks[_used++];
        _kept -= b.size;
        _next = b.places.data();
        _left = b.size;
        _again = true;
    }

    // A new block for at least n more, in use before the kept ones; what the
    // current block had left is kept for later.
    void grow(std::size_t n)
    {
        for (; _left > 0; --_left)
            _dropped.push_back(_next++);
        n = std::max(n, min_block);
        // A block of 64 KiB or more (a page of a large read, or what the
        // last block left it short of) fills whole huge pages: they are
        // mapped a fault per 2 MiB instead of one per 4 KiB, and the next
        // reserve takes what this read leaves of them.
        if (large_memory::maps_arrays && n * sizeof(T) >= large_memory::huge_from / 32)
            n = large_memory::mapped_size(n * sizeof(T)) / sizeof(T);
        const auto at = _blocks.insert(_blocks.begin() + std::ptrdiff_t(_used), block{std::vector<T, large_allocator<T>>(n), n});
        ++_used;
        _next = at->places.data();
        _left = n;
        _again = false;
    }

    // The blocks in use come first (the last of them is the current one),
    // then those kept and not used since the last recycle.
    std::vector<block> _blocks;
    std::size_t _used = 0;
    // The places of the kept blocks.
    std::size_t _kept = 0;
    T* _next = nullptr;
    std::size_t _left = 0;
    // The current block is a kept one.
    bool _again = false;
    std::vector<T*> _dropped;
};

} // namespace trel
