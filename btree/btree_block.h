#pragma once
// One block of the B-tree file as it lies on disk (block_record), and the
// cache's in-memory copy of it with the cache's bookkeeping (block_holder).

#include <cstdint>
#include <cstring>
#include <utility>

namespace trel {

inline constexpr std::uint64_t btree_no_block = ~std::uint64_t(0);

// Byte for byte the file's tree block: the parent's number (all ones for the
// root), the number of pairs in use, N pairs in ascending order, then N + 1
// child numbers (all ones in a leaf). The bytes read per block are
// sizeof(block_record).
template <class K, class V, std::size_t N>
struct block_record {
    std::uint64_t parent;
    std::uint64_t count;
    std::pair<K, V> items[N];
    std::uint64_t children[N + 1];

    bool leaf() const { return children[0] == btree_no_block; }

    // A new block: no parent, no pairs, every pair zero, every child none.
    void reset() {
        std::memset(static_cast<void*>(this), 0, sizeof(*this));
        parent = btree_no_block;
        count = 0;
        for (auto& c : children)
            c = btree_no_block;
    }
};

// The record is a member, not a base: a base's tail padding may hold the
// holder's own fields, and reading a record image would overwrite them.
template <class K, class V, std::size_t N>
struct block_holder {
    using record = block_record<K, V, N>;

    record rec;

    std::uint64_t block = 0;           // the block number held
    std::uint64_t index_in_parent = 0; // position among the parent's children, set on descent
    std::uint32_t distance_to_root = 0; // root 0, its children 1, ...; orders eviction
    // What the block as the file holds it adds to the tree's sum of its
    // blocks (0 while it was never written).
    std::uint64_t digest = 0;
    bool holding = false;  // holds a block (in the block map)
    bool dirty = false;    // differs from the file
    bool fresh = false;    // allocated and never written
    bool pinned = false;   // used by the running operation: never evicted
    bool guarded = false;  // scratch mark of eviction: an iterator stands here

    // Removes items[position] and one child next to it: children[position + 1]
    // when right_child, else children[position]. The last child slot becomes none.
    void erase(std::uint64_t position, bool right_child) {
        auto& r = rec;
        std::uint64_t n = r.count;
        std::memmove(static_cast<void*>(r.items + position), r.items + position + 1,
                     (n - position - 1) * sizeof(r.items[0]));
        std::uint64_t c = right_child ? position + 1 : position;
        std::memmove(r.children + c, r.children + c + 1, (n - c) * sizeof(r.children[0]));
        r.children[n] = btree_no_block;
        r.count = n - 1;
        dirty = true;
    }
};

} // namespace trel
