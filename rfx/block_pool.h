#pragma once
// Objects of one type made a block at a time, and the places of dropped ones
// taken again first. A read makes a record or two per object it reads: a heap
// block each cost a call and a header per object, and as many calls again to
// free them. Every block goes at once with clear() or with the pool.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace trel {

template <class T>
class block_pool {
public:
    // The places there are without a new block.
    std::size_t spare() const { return _left + _dropped.size(); }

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
        if (_left == 0)
            grow(std::max<std::size_t>(min_block, _blocks.empty() ? 0 : 2 * _blocks.size() * min_block));
        --_left;
        return _next++;
    }

    // The place of p, taken from this pool, is free again.
    void give(T* p) { _dropped.push_back(p); }

    // Destroys every T the pool made.
    void clear()
    {
        _blocks.clear();
        _next = nullptr;
        _left = 0;
        _dropped.clear();
    }

private:
    static constexpr std::size_t min_block = 64;

    // A new block for at least n more; what the last block had left is kept
    // for later.
    void grow(std::size_t n)
    {
        for (; _left > 0; --_left)
            _dropped.push_back(_next++);
        n = std::max(n, min_block);
        _blocks.push_back(std::make_unique<T[]>(n));
        _next = _blocks.back().get();
        _left = n;
    }

    std::vector<std::unique_ptr<T[]>> _blocks;
    T* _next = nullptr;
    std::size_t _left = 0;
    std::vector<T*> _dropped;
};

} // namespace trel
