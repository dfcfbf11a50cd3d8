#pragma once
// The addresses a walk over objects has met.

#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_set>

namespace trel {

// The addresses a walk has met. Most walks meet a few objects: those are
// kept in place and searched in turn, without a heap block per address; a
// walk that meets more moves them into a hash set.
class visited_set {
public:
    // True when p was not met before.
    bool insert(const void* p)
    {
        if (_many.empty()) {
            if (in_few(p))
                return false;
            if (_count < _few.size()) {
                _few[_count++] = p;
                return true;
            }
            _many.reserve(4 * _few.size());
            _many.insert(_few.begin(), _few.end());
        }
        return _many.insert(p).second;
    }
    bool contains(const void* p) const { return _many.empty() ? in_few(p) : _many.contains(p); }

private:
    bool in_few(const void* p) const
    {
        const auto end = _few.begin() + std::ptrdiff_t(_count);
        return std::find(_few.begin(), end, p) != end;
    }

    std::array<const void*, 32> _few{};
    std::size_t _count = 0;
    std::unordered_set<const void*> _many; // once _few is full: every address met
};

} // namespace trel
