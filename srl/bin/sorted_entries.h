#pragma once
// The entries of a set or map whose own order depends on where its items lie
// in memory (pointer and obj_ref keys order by address) or on its hashing
// history (hash maps), put into a fixed order before they are written: by
// the stored bytes of their keys, compared as unsigned bytes (a pointer key
// is stored as its target's object id). The same contents then give the same
// bytes, whatever the addresses or the order of insertion. Readers put the
// entries into the container's own order, so they take any order.

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace trel {

class cls_base;
class cls_map_base;
class cls_sequence_base;

// Whether a set's items, or a map's entries, keep an order of their own
// that does not depend on addresses or hashing.
bool keeps_stored_order(const cls_sequence_base& set);
bool keeps_stored_order(const cls_map_base& map);

class sorted_entries {
public:
    // Where the next entry's key goes.
    std::ostream& key_bytes() { return _keys; }
    // The key written last ends here: it is the key of this entry (value
    // null for a set's item).
    void end_key(const void* key, const void* value)
    {
        const std::size_t end = std::size_t(_keys.tellp());
        _entries.push_back({_begin, end - _begin, key, value});
        _begin = end;
    }
    // f(key, value) for every entry by its key's bytes; entries with equal
    // keys in the order they came.
    template <class F>
    void for_each(F f)
    {
        const std::string bytes = _keys.str();
        const auto key_of = [&](const entry& e) { return std::string_view(bytes).substr(e.begin, e.size); };
        std::stable_sort(_entries.begin(), _entries.end(),
                         [&](const entry& a, const entry& b) { return key_of(a) < key_of(b); });
        for (const entry& e : _entries)
            f(e.key, e.value);
    }

private:
    struct entry {
        std::size_t begin;
        std::size_t size;
        const void* key;
        const void* value;
    };
    std::ostringstream _keys;
    std::size_t _begin = 0;
    std::vector<entry> _entries;
};

} // namespace trel
