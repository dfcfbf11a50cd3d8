#pragma once
// A paged B-tree of (key, value) pairs in a file of fixed-size blocks, read
// and written through a bounded block cache.
//
// File: block 0 is the header, tree block n lies at byte (n + 1) * BlockSize.
// Header (little-endian u64): 0 tx_begin, 8 tx_end, 16 the mark 1, 24 size,
// 32 block_count, 40 root_block, 48 block size, 56 pairs per block (N), then
// the checks: 64 checked_mark, 72 the binding its owner gave it (what the
// file belongs to), 80 the sum of its blocks' digests, 88 the digest of the
// header from 16 to 88; the rest is zeros. A block's digest covers its
// number and its record, so the sum changes when any block changes, moves or
// comes from another file, and verify_file() finds that out. A file written
// without the checks (by an older writer) has zeros in their place. Tree
// blocks are block_record images followed by zeros.
//
// Write-back order: every write-back first raises the transaction counter and
// writes it as tx_begin, then the header figures and the blocks, and only
// when all of them are on the device writes tx_end. An eviction writes
// tx_begin, the header and blocks, but never tx_end. A file whose two words
// differ was being written when its writer stopped. Each step is forced to
// the device before the next one starts, so a crash can never leave changed
// blocks under equal words.
//
// Use: construct on an open file, open with init_root() (or construct with a
// cache size, which opens at once), work through insert, erase, bounds and
// iterators, and call swapout_all() to write everything back. The destructor
// writes nothing: a tree not written back loses its changes, which is what a
// read-only reader wants and keeps write errors out of destructors.
//
// One thread at a time per tree, lookups included (they move blocks through
// the cache). An iterator keeps the block it stands on cached while it lives;
// it stays valid while the pairs do not change, and must not outlive its tree.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/murmurhash3.h"
#include "platform/splitmix64.h"
#include "platform/unbuffered_file.h"
#include "btree/btree_block.h"
#include "btree/btree_errors.h"
#include "btree/btree_order.h"
#include "btree/btree_traits.h"

namespace trel {

enum class btree_access { read_write, read_only };

// Hash of block numbers for the block map: the SplitMix64 finaliser.
struct hashop1 {
    std::size_t operator()(std::uint64_t x) const { return splitmix64_finish(x); }
};

// The words of the header's checks, after the figures.
struct btree_checks {
    // "trelbtc1": the checks follow.
    static constexpr std::uint64_t mark = 0x316374626c657274ULL;
    static constexpr std::int64_t at = 64;
    static constexpr std::size_t digested_from = 16;
    static constexpr std::size_t end = 96;

    // 64 bits of the 128-bit MurmurHash3 of the bytes, with the seed mixed in.
    static std::uint64_t digest(const void* bytes, std::size_t n, std::uint64_t seed) {
        std::uint64_t h[2] = {0, 0};
        MurmurHash3_x64_128(bytes, static_cast<int>(n), 0, h);
        return hashop1{}(h[0] ^ hashop1{}(seed + 0x9e3779b97f4a7c15ULL)) ^ h[1];
    }
};

template <class K, class V, class CmpKV, class CmpK, std::size_t BlockSize, std::size_t N,
          class TraitsK, class TraitsV>
class btree {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using holder = block_holder<K, V, N>;
    using record = block_record<K, V, N>;
    class iterator;

private:
    struct registry;

public:

    using exception_btree_invalid_read_position = trel::exception_btree_invalid_read_position;
    using exception_btree_block_size_mismatch = trel::exception_btree_block_size_mismatch;
    using exception_btree_block_index_size_mismatch = trel::exception_btree_block_index_size_mismatch;
    using exception_btree_damaged = trel::exception_btree_damaged;
    using exception_btree_write_failed = trel::exception_btree_write_failed;
    using exception_btree_cache_exhausted = trel::exception_btree_cache_exhausted;
    using exception_btree_read_only = trel::exception_btree_read_only;

    static constexpr std::uint64_t no_block = btree_no_block;
    static constexpr std::uint64_t entries_per_block = N;
    static constexpr std::uint64_t half = N / 2;
    // Bytes of one block read from the file: the record, rounded up to the
    // alignment of its pairs.
    static constexpr std::uint64_t record_bytes = sizeof(record);
    // The bytes of a record that hold something: its words, pairs and
    // children (record_bytes less the alignment at its end).
    static constexpr std::size_t record_data_bytes = offsetof(record, children) + (N + 1) * sizeof(std::uint64_t);
    static constexpr std::uint64_t default_cache_capacity = 1000;
    // The fewest blocks the cache keeps: room for the blocks one change of a
    // deep tree pins at once, plus a few live iterators.
    static constexpr std::uint64_t min_cache_capacity = 32;

    static_assert(N >= 4 && N % 2 == 0, "pairs per block must be even");
    static_assert(sizeof(record) <= BlockSize && BlockSize >= 64, "block record must fit its block");
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "keys and values are copied as bytes");

    // Reads nothing; init_root() opens the tree.
    btree(unbuffered_file& file, std::function<void()> callback,
          btree_access access = btree_access::read_write)
        : _file(&file), _callback(std::move(callback)), _read_only(access == btree_access::read_only) {
        allocate_cache(default_cache_capacity);
    }

    // Opens the tree at once: reads the header and finds the root, or starts
    // a new tree in memory for an empty file.
    btree(unbuffered_file& file, std::uint64_t cache_capacity, CmpKV cmpkv, CmpK cmpk,
          std::function<void()> callback, btree_access access = btree_access::read_write)
        : _cmpkv(std::move(cmpkv)), _cmpk(std::move(cmpk)), _file(&file),
          _callback(std::move(callback)), _read_only(access == btree_access::read_only) {
        allocate_cache(cache_capacity);
        init_root();
    }

    btree(const btree&) = delete;
    btree& operator=(const btree&) = delete;
    ~btree() = default;

    // ---- figures ----
    std::uint64_t size() const { return _size; }
    std::uint64_t block_count() const { return _block_count; }
    std::uint64_t root_block() const { return _root_block; }
    std::uint64_t block_size() const { return _block_size; }
    std::uint64_t block_entry_count() const { return _block_entry_count; }
    std::uint64_t tx_counter() const { return _tx_counter; }
    // Whether tx_begin equalled tx_end when the file was opened (true for an empty file).
    bool header_consistent() const { return _header_consistent; }
    bool header_dirty() const { return _header_dirty; }
    // Whether anything differs from the file: the header figures or a cached block.
    bool has_changes() const {
        if (_header_dirty)
            return true;
        for (std::uint64_t s = 0; s < _holders_used; ++s)
            if (_holders[s].holding && _holders[s].dirty)
                return true;
        return false;
    }
    bool read_only() const { return _read_only; }
    std::uint64_t cache_capacity() const { return _cache_capacity; }
    std::uint64_t holders_used() const { return _holders_used; }
    std::uint64_t cache_used() const { return _holders_used - _free_holders.size(); }
    unbuffered_file& file() const { return *_file; }

    // ---- the checks ----
    // The file was opened in the checked form, or empty: its header carries
    // a binding and the sum of its blocks.
    bool checked_form() const { return _checked_form; }
    // The file was empty when it was opened.
    bool opened_empty() const { return _opened_empty; }
    // The header's figures and checks match the digest it holds (true for a
    // file without checks, which holds none).
    bool header_intact() const { return _header_intact; }
    // The binding the file's header held when it was opened (0 without checks).
    std::uint64_t file_binding() const { return _file_binding; }
    // What the file is written as belonging to from the next write-back on.
    void binding(std::uint64_t b) {
        if (b != _binding) {
            _binding = b;
            _header_dirty = true;
        }
    }
    std::uint64_t binding() const { return _binding; }
    // The sum of the digests of the blocks below the block count, as the
    // file holds them once the next write-back is done.
    std::uint64_t content_sum() const { return _content_sum; }

    // ---- opening ----

    // Reads the header and finds the root by climbing the parent links from
    // the header's root block; an empty file gives an empty tree whose root,
    // block 0, exists only in the cache until the first write-back.
    void init_root() {
        drop_cache();
        _size = _block_count = _root_block = 0;
        _block_size = BlockSize;
        _block_entry_count = N;
        _tx_counter = _disk_tx_end = 0;
        _header_consistent = true;
        _disk_in_progress = false;
        _content_sum = _file_binding = 0;
        _checked_form = _sums_known = _header_intact = _opened_empty = true;
        if (static_cast<std::streamoff>(_file->size()) == 0) {
            holder* r = allocate_block();
            r->distance_to_root = 0;
            _root = r;
            _root_block = r->block;
            unpin_all();
            return;
        }
        _opened_empty = false;
        read_header();
        holder* h = swapin(_root_block);
        h->distance_to_root = 0;
        std::unordered_set<std::uint64_t> visited{h->block};
        while (h->rec.parent != no_block) {
            pin(h);
            holder* p = swapin(h->rec.parent);
            unpin_all();
            if (!visited.insert(p->block).second)
                damaged(fmt::format("the parent links from block {} form a loop", _root_block));
            h->index_in_parent = child_index(p, h->block);
            p->distance_to_root = h->distance_to_root - 1;
            h = p;
        }
        _root = h;
        // Distances were counted from the header's root block; count them from the real one.
        std::uint32_t shift = h->distance_to_root;
        for_each_holding([shift](holder* x) { x->distance_to_root -= shift; });
    }

    // ---- pairs ----

    // Adds the pair; an equal pair already present stays, the new one beside it.
    void insert(const value_type& pair) {
        require_writable();
        unpin_guard guard{this};
        holder* b = root_holder();
        while (!b->rec.leaf()) {
            std::uint64_t j = pair_position(b, pair);
            if (j < b->rec.count && equal(b->rec.items[j], pair))
                ++j;
            b = child(b, j);
        }
        insert(b, pair, nullptr, nullptr);
        ++_size;
        _header_dirty = true;
    }

    // Removes one pair equal to the given one; false when there is none.
    bool erase(const value_type& pair) {
        require_writable();
        unpin_guard guard{this};
        auto [h, position] = find_item(root_holder(), pair);
        if (!h)
            return false;
        erase(h, position);
        --_size;
        _header_dirty = true;
        return true;
    }

    // The first pair whose key is not less than the key, or the end.
    iterator lower_bound(const K& key) {
        return bound(key, [this](const holder* b, const K& k) { return key_position(b, k); });
    }

    // The first pair whose key is greater than the key, or the end.
    iterator upper_bound(const K& key) {
        return bound(key, [this](const holder* b, const K& k) { return upper_key_position(b, k); });
    }

    iterator begin() { return _root ? iterator(this, _root) : end(); }
    iterator end() { return iterator(this); }

    // ---- writing back ----

    // Writes every changed block and the header, each forced to the device
    // before tx_end is written; the file then reads as consistent.
    void swapout_all() {
        require_writable();
        bool changes = _header_dirty;
        for_each_holding([&changes](holder* h) { changes = changes || h->dirty; });
        write_tx_begin(changes);
        // The figures first, so that a file whose write-back was cut off
        // still names every block it may hold; then, after the blocks, the
        // header once more with their sum.
        if (_header_dirty)
            write_meta();
        for_each_holding([this](holder* h) {
            if (h->dirty)
                write_block(h);
        });
        if (_header_dirty)
            write_meta();
        if (changes)
            force();
        write_word(8, _tx_counter);
        force();
        _disk_in_progress = false;
        _disk_tx_end = _tx_counter;
    }

    // Empties the tree and rewrites the file as a new tree: size 0, one
    // block, root block 0 and both words at 1. The file keeps its length;
    // older blocks stay in it unused. Iterators are invalidated.
    void start_afresh() {
        require_writable();
        drop_cache();
        _size = _block_count = _root_block = 0;
        _block_size = BlockSize;
        _block_entry_count = N;
        _header_dirty = true;
        // Blocks beyond the new count are no longer the tree's: the sum
        // starts again.
        _content_sum = 0;
        _checked_form = _sums_known = _header_intact = true;
        holder* r = allocate_block();
        r->distance_to_root = 0;
        _root = r;
        _root_block = r->block;
        unpin_all();
        // tx_end 0 first: until the new header and root are on the device the
        // file reads as being written, whatever words it held before.
        _tx_counter = 1;
        std::uint64_t words[2] = {1, 0};
        write_bytes(reinterpret_cast<const char*>(words), sizeof(words), 0);
        force();
        _disk_in_progress = true;
        write_block(r);
        write_meta();
        force();
        write_word(8, 1);
        force();
        _disk_in_progress = false;
        _disk_tx_end = 1;
    }

    // Bottom-up build of an empty tree from `count` pairs in ascending order:
    // fill(out, n) writes the next n pairs to out. Leaves are filled in file
    // order, then each level above them; every block but the last of its
    // level gives its last pair to its parent, the last one becomes its
    // parent's last child. So leaves hold N - 1 pairs but the last, and a
    // parent takes N children while at least N + N/2 + 1 blocks of its level
    // remain, else all but N/2 + 1 of them, and the last parent the rest.
    // Each block is written once, straight to the file; the tree then reads
    // its new header and root.
    //
    // Until the new header is on the device the tree in memory stays the
    // empty tree it was, and the file reads as being written; a failure (of
    // fill, or of a write) leaves it so. Iterators are invalidated.
    template <class Fill>
    void build_sorted(std::uint64_t count, Fill fill) {
        require_writable();
        if (_size != 0)
            throw std::logic_error("a bottom-up build needs an empty tree");
        if (count == 0)
            return;
        bulk_builder b(*this, count);
        b.run(fill);
    }

    // Writes back what changed (unless read-only), drops the whole cache,
    // gives it room for n blocks (at least min_cache_capacity) and finds the
    // root again. A tree without changes leaves its file as it is.
    // Iterators are invalidated.
    void resize_cache(std::uint64_t n) {
        if (!_read_only && has_changes())
            swapout_all();
        drop_cache();
        allocate_cache(n);
        init_root();
    }

    // Walks every block the root reaches, read straight from the file (the
    // cache is left as it is), and throws exception_btree_damaged at the
    // first sign that the file holds no valid tree: a file shorter than its
    // block count, a block reached twice or beyond the count, a count beyond
    // the block, a parent link that does not name the block's parent, pairs
    // out of order (within a block or against the separators above it),
    // leaves at different depths, or another number of pairs than the
    // header counts. A file in the checked form must also match its header's
    // digest, and its blocks below the count the sum the header records (each
    // block is read once more for that, in runs). For a tree as it was
    // opened; a tree whose file is still empty passes.
    void verify_file() const {
        const auto file_bytes = static_cast<std::uint64_t>(static_cast<std::streamoff>(_file->size()));
        if (file_bytes == 0 || !_root)
            return;
        if (file_bytes / BlockSize < _block_count + 1)
            damaged(fmt::format("the file holds {} bytes, fewer than its {} blocks and header", file_bytes,
                                _block_count));
        if (_checked_form) {
            if (!_header_intact)
                damaged("its header does not match the digest it holds");
            if (sum_of_blocks() != _content_sum)
                damaged("its blocks do not match the sum of their digests that its header holds");
        }
        struct step {
            std::uint64_t block;
            std::uint64_t parent;
            std::uint32_t depth;
            bool has_lo, has_hi;
            value_type lo, hi;
        };
        std::vector<step> todo;
        todo.push_back({_root->block, no_block, 0, false, false, value_type{}, value_type{}});
        std::vector<bool> seen(_block_count, false);
        std::uint64_t pairs = 0;
        std::uint32_t leaf_depth = 0;
        bool leaf_seen = false;
        auto rec = std::make_unique<record>();
        while (!todo.empty()) {
            const step s = todo.back();
            todo.pop_back();
            if (s.block >= _block_count)
                damaged(fmt::format("block {} is beyond the block count {}", s.block, _block_count));
            if (seen[s.block])
                damaged(fmt::format("block {} is reached twice", s.block));
            seen[s.block] = true;
            if (s.depth > 64)
                damaged(fmt::format("block {} lies deeper than any tree of the file", s.block));
            if (_file->pread(reinterpret_cast<char*>(rec.get()), record_bytes, block_offset(s.block)) !=
                static_cast<std::int64_t>(record_bytes))
                damaged(fmt::format("block {} cannot be read whole", s.block));
            const record& r = *rec;
            if (r.count > N)
                damaged(fmt::format("block {} holds {} pairs, more than {}", s.block, r.count, N));
            if (r.parent != s.parent)
                damaged(fmt::format("block {} names parent {}, its parent is {}", s.block, r.parent, s.parent));
            for (std::uint64_t i = 0; i < r.count; ++i) {
                const value_type& p = r.items[i];
                if ((i > 0 && _cmpkv(p, r.items[i - 1])) || (s.has_lo && _cmpkv(p, s.lo)) ||
                    (s.has_hi && _cmpkv(s.hi, p)))
                    damaged(fmt::format("block {} holds its pair {} out of order", s.block, i));
            }
            pairs += r.count;
            if (r.leaf()) {
                if (leaf_seen && leaf_depth != s.depth)
                    damaged(fmt::format("leaf block {} lies at depth {}, others at {}", s.block, s.depth, leaf_depth));
                leaf_seen = true;
                leaf_depth = s.depth;
                continue;
            }
            for (std::uint64_t i = 0; i <= r.count; ++i) {
                step c{r.children[i], s.block, s.depth + 1, i > 0 || s.has_lo, i < r.count || s.has_hi,
                       i > 0 ? r.items[i - 1] : s.lo, i < r.count ? r.items[i] : s.hi};
                todo.push_back(c);
            }
        }
        if (pairs != _size)
            damaged(fmt::format("its blocks hold {} pairs, its header counts {}", pairs, _size));
    }

    // ---- block level, for the bulk load and for checks ----

    holder* root() const { return _root; }

    // The holder of the block, read from the file when it is not cached.
    // Pins nothing; the caller pins what it keeps across later reads.
    holder* swapin(std::uint64_t block) {
        if (auto it = _block_map.find(block); it != _block_map.end())
            return it->second;
        if (block >= _block_count)
            damaged(fmt::format("block {} is beyond the block count {}", block, _block_count));
        holder* h = find_free_holder();
        init_holder(h, block);
        read_block(h);
        take_holder(h);
        _block_map.emplace(block, h);
        return h;
    }

    // A copy of the block's record as the tree sees it now (cache or file).
    record read_record(std::uint64_t block) { return swapin(block)->rec; }

    // A new, empty, pinned and dirty block numbered block_count.
    holder* newchild() {
        require_writable();
        return allocate_block();
    }

    // The child at position i, pinned, or null in a leaf. Checks that the
    // child names the holder as its parent.
    holder* child(holder* h, std::uint64_t i) {
        holder* c = child_of(h, i);
        if (c)
            pin(c);
        return c;
    }

    // The parent, pinned, or null at the root.
    holder* parent(holder* h) {
        if (h->rec.parent == no_block)
            return nullptr;
        holder* p = swapin(h->rec.parent);
        p->distance_to_root = h->distance_to_root - 1;
        pin(p);
        return p;
    }

    void pin(holder* h) {
        if (!h->pinned) {
            h->pinned = true;
            _pinned_holders.push_back(h);
        }
    }

    void unpin_all() {
        for (holder* h : _pinned_holders)
            h->pinned = false;
        _pinned_holders.clear();
    }

    // Makes the holder the tree's root with the given number of pairs (the
    // last step of a bottom-up build).
    void set_root(holder* h, std::uint64_t size) {
        require_writable();
        h->rec.parent = no_block;
        h->dirty = true;
        _root = h;
        _root_block = h->block;
        _size = size;
        _header_dirty = true;
        std::uint32_t shift = h->distance_to_root;
        for_each_holding([shift](holder* x) { x->distance_to_root -= shift; });
    }

    // Eviction: writes back what must be written and frees cached blocks,
    // deepest first; all but about half of the used slots without `all`.
    // True when a holder is free afterwards.
    bool deallocate(bool all) {
        bool started = false;
        auto write = [this, &started](holder* h) {
            if (!started) {
                write_tx_begin(true);
                if (_header_dirty)
                    write_meta();
                started = true;
            }
            write_block(h);
        };
        if (!_read_only) {
            for (std::uint64_t s = 0; s < _holders_used; ++s) {
                holder* h = &_holders[s];
                if (h->holding && h->fresh && h->dirty && !h->pinned)
                    write(h);
            }
        }
        for (auto& [it, h] : _registry->entries)
            h->guarded = true;
        std::vector<holder*> candidates;
        for (std::uint64_t s = _holders_used; s-- > 0;) {
            holder* h = &_holders[s];
            if (!h->holding || h == _root || h->pinned || h->guarded)
                continue;
            if (h->dirty) {
                if (_read_only)
                    continue;
                write(h);
            }
            candidates.push_back(h);
        }
        for (auto& [it, h] : _registry->entries)
            h->guarded = false;
        // The header again after the blocks, with their sum.
        if (started && _header_dirty)
            write_meta();
        std::stable_sort(candidates.begin(), candidates.end(), [](const holder* a, const holder* b) {
            return a->distance_to_root > b->distance_to_root;
        });
        std::size_t evict = candidates.size();
        if (!all) {
            std::size_t keep = _holders_used / 2;
            evict = candidates.size() > keep ? candidates.size() - keep : 0;
            // The half rule frees nothing when half the cache is pinned; one
            // block still makes room.
            if (evict == 0 && !candidates.empty() && cache_used() >= _cache_capacity)
                evict = 1;
        }
        for (std::size_t k = 0; k < evict; ++k)
            release(candidates[k]);
        return cache_used() < _cache_capacity;
    }

    // Writes the header figures (never the two words).
    // Writes the header figures and, when the tree knows the digest of every
    // block it counts, the checks (never the two words).
    void write_meta() {
        char buffer[BlockSize - 16] = {};
        std::uint64_t figures[6] = {1, _size, _block_count, _root_block, _block_size, _block_entry_count};
        std::memcpy(buffer, figures, sizeof(figures));
        if (_sums_known) {
            constexpr std::size_t checks_at = btree_checks::at - 16;
            constexpr std::size_t digest_at = btree_checks::end - 8 - 16;
            const std::uint64_t checks[3] = {btree_checks::mark, _binding, _content_sum};
            std::memcpy(buffer + checks_at, checks, sizeof(checks));
            const std::uint64_t d = btree_checks::digest(buffer, digest_at, 0);
            std::memcpy(buffer + digest_at, &d, sizeof(d));
        }
        write_bytes(buffer, sizeof(buffer), 16);
        _header_dirty = false;
    }

    // ---- iterator ----

    class iterator {
    public:
        using value_type = btree::value_type;
        using reference = const value_type&;
        using pointer = const value_type*;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::forward_iterator_tag;

        iterator() = default;

        // At the first pair of the subtree of h (the end when it has none).
        iterator(btree* tree, holder* h) : _tree(tree), _registry(tree->_registry) {
            descend(h);
        }

        iterator(const iterator& o)
            : _tree(o._tree), _holder(o._holder), _position(o._position), _registry(o._registry) {
            enter(_holder);
        }
        iterator& operator=(const iterator& o) {
            if (this != &o) {
                leave();
                _tree = o._tree;
                _holder = o._holder;
                _position = o._position;
                _registry = o._registry;
                enter(_holder);
            }
            return *this;
        }
        ~iterator() { leave(); }

        reference operator*() const { return _holder->rec.items[_position]; }
        pointer operator->() const { return &_holder->rec.items[_position]; }

        iterator& operator++() {
            if (!_holder)
                return *this;
            ++_position;
            if (!_holder->rec.leaf())
                descend(_tree->child_of(_holder, _position));
            else if (_position >= _holder->rec.count)
                next_up();
            return *this;
        }

        // The same place: the same block and position (every end is equal).
        bool operator==(const iterator& o) const {
            return _holder == o._holder && _position == o._position;
        }

        holder* block() const { return _holder; }
        std::uint64_t position() const { return _position; }

    private:
        friend class btree;
        explicit iterator(btree* tree) : _tree(tree), _registry(tree->_registry) {}

        iterator(btree* tree, holder* h, std::uint64_t position)
            : _tree(tree), _registry(tree->_registry) {
            move_to(h, position);
            validate();
        }

        // On a leaf position past its last pair: on to the next pair.
        void validate() {
            if (_holder && _holder->rec.leaf() && _position >= _holder->rec.count)
                next_up();
        }

        void descend(holder* h) {
            move_to(h, 0);
            while (!_holder->rec.leaf())
                move_to(_tree->child_of(_holder, 0), 0);
            validate();
        }

        // From a finished subtree up to the separator that follows it, or the end.
        void next_up() {
            holder* h = _holder;
            while (h != _tree->_root && h->rec.parent != no_block) {
                holder* p = _tree->swapin(h->rec.parent);
                p->distance_to_root = h->distance_to_root - 1;
                std::uint64_t i = _tree->child_index(p, h->block);
                h->index_in_parent = i;
                move_to(p, i);
                if (i < p->rec.count)
                    return;
                h = p;
            }
            move_to(nullptr, 0);
        }

        // Stands on (h, position); the block it stands on stays cached.
        void move_to(holder* h, std::uint64_t position) {
            if (h != _holder) {
                if (h)
                    _tree->_registry->entries[this] = h;
                else
                    _tree->_registry->entries.erase(this);
            }
            _holder = h;
            _position = position;
        }

        void enter(holder* h) {
            if (h && _tree)
                _tree->_registry->entries[this] = h;
        }
        void leave() {
            if (auto r = _registry.lock())
                r->entries.erase(this);
        }

        btree* _tree = nullptr;
        holder* _holder = nullptr;
        std::uint64_t _position = 0;
        std::weak_ptr<registry> _registry;
    };

private:
    // The blocks that live iterators stand on, by iterator. Shared with the
    // iterators so that one destroyed after its tree does nothing.
    struct registry {
        std::unordered_map<const iterator*, holder*> entries;
    };

    struct unpin_guard {
        btree* tree;
        ~unpin_guard() { tree->unpin_all(); }
    };

    // ---- bottom-up build ----

    // The levels of a tree built bottom-up: blocks per level and, per level
    // above the leaves, how many children each of its blocks takes.
    class bulk_builder {
    public:
        bulk_builder(btree& tree, std::uint64_t count) : _tree(tree), _count(count) {
            std::uint64_t r = (count + N - 1) / N;
            std::uint64_t base = tree._block_count;
            for (;;) {
                level l;
                l.base = base;
                l.blocks = r;
                base += r;
                _levels.push_back(std::move(l));
                if (r == 1)
                    break;
                // Group sizes of the level above, counted in children.
                std::vector<std::uint64_t> groups;
                std::uint64_t left = r;
                while (left > N) {
                    std::uint64_t s = std::min<std::uint64_t>(left - (half + 1), N);
                    groups.push_back(s);
                    left -= s;
                }
                groups.push_back(left);
                _levels.back().groups = std::move(groups);
                r = _levels.back().groups.size();
            }
            _end_block = base;
        }

        template <class Fill>
        void run(Fill& fill) {
            btree& t = _tree;
            for (level& l : _levels) {
                l.image.reset();
                l.group = 0;
                l.taken = 0;
            }
            t.write_tx_begin(true);
            // Blocks the tree holds and never wrote (the root of a new tree)
            // count among its blocks: they go out first.
            t.for_each_holding([&t](holder* h) {
                if (h->dirty)
                    t.write_block(h);
            });
            // Leaves go out in runs of consecutive blocks.
            constexpr std::uint64_t batch = 64;
            std::vector<unsigned char> out(batch * BlockSize);
            std::uint64_t in_batch = 0;
            std::uint64_t first_in_batch = _levels[0].base;
            std::uint64_t placed = 0;
            record leaf;
            for (std::uint64_t i = 0; i < _levels[0].blocks; ++i) {
                std::uint64_t m = std::min<std::uint64_t>(N, _count - placed);
                leaf.reset();
                fill(leaf.items, m);
                placed += m;
                leaf.count = m;
                const bool last = i + 1 == _levels[0].blocks;
                leaf.parent = _levels.size() > 1 ? parent_of(0) : no_block;
                if (!last) {
                    --leaf.count;
                    value_type pair = leaf.items[leaf.count];
                    leaf.items[leaf.count] = value_type{};
                    up(1, pair, _levels[0].base + i);
                } else if (_levels.size() > 1) {
                    trailing(1, _levels[0].base + i);
                }
                make_image(leaf, out.data() + in_batch * BlockSize);
                add_digest(_levels[0].base + i, out.data() + in_batch * BlockSize);
                if (++in_batch == batch || last) {
                    t.write_bytes(reinterpret_cast<const char*>(out.data()), in_batch * BlockSize,
                                  block_offset(first_in_batch));
                    first_in_batch += in_batch;
                    in_batch = 0;
                }
            }
            // Every block is written; now the header names the new root.
            const std::uint64_t old_size = t._size, old_count = t._block_count, old_root = t._root_block;
            const std::uint64_t old_sum = t._content_sum;
            t._size = _count;
            t._block_count = _end_block;
            t._root_block = _levels.back().base;
            t._content_sum += _added;
            try {
                t.write_meta();
                t.force();
            } catch (...) {
                t._size = old_size;
                t._block_count = old_count;
                t._root_block = old_root;
                t._content_sum = old_sum;
                t._header_dirty = true;
                throw;
            }
            t.write_word(8, t._tx_counter);
            t.force();
            t._disk_in_progress = false;
            t._disk_tx_end = t._tx_counter;
            t.init_root();
        }

    private:
        struct level {
            std::uint64_t base = 0;            // first block number
            std::uint64_t blocks = 0;          // blocks of the level
            std::vector<std::uint64_t> groups; // children of each block of the level above
            // The block of the level being filled (levels above the leaves).
            std::unique_ptr<record> image;
            // The block of the level above being filled: its index, and how
            // many children of this level it has.
            std::uint64_t group = 0;
            std::uint64_t taken = 0;
        };

        // The block number of the parent of the next child of level k.
        std::uint64_t parent_of(std::size_t k) const {
            return _levels[k + 1].base + _levels[k].group;
        }

        record& current(std::size_t k) {
            level& l = _levels[k];
            if (!l.image) {
                l.image = std::make_unique<record>();
                l.image->reset();
            }
            return *l.image;
        }

        // A child of level k - 1 that is not its level's last: its last pair
        // goes up as the separator after it.
        void up(std::size_t k, const value_type& pair, std::uint64_t child_block) {
            record& r = current(k);
            level& below = _levels[k - 1];
            r.items[r.count] = pair;
            r.children[r.count] = child_block;
            ++r.count;
            ++below.taken;
            if (below.taken == below.groups[below.group])
                finish(k);
        }

        // The last block of level k - 1: the last child of the last block of level k.
        void trailing(std::size_t k, std::uint64_t child_block) {
            record& r = current(k);
            r.children[r.count] = child_block;
            finish(k);
        }

        // Block `group` of level k has all its children: give its last pair
        // up (or, as the level's last block, itself as the last child) and
        // write it.
        void finish(std::size_t k) {
            level& l = _levels[k];
            level& below = _levels[k - 1];
            record& r = *l.image;
            const std::uint64_t block = l.base + below.group;
            const bool last = below.group + 1 == l.blocks;
            r.parent = k + 1 < _levels.size() ? parent_of(k) : no_block;
            std::unique_ptr<record> done = std::move(l.image);
            ++below.group;
            below.taken = 0;
            if (k + 1 < _levels.size()) {
                if (!last) {
                    // The pair moves up; the child right of it stays as the last child.
                    --done->count;
                    value_type pair = done->items[done->count];
                    done->items[done->count] = value_type{};
                    up(k + 1, pair, block);
                } else {
                    trailing(k + 1, block);
                }
            }
            alignas(64) static thread_local unsigned char buffer[BlockSize];
            make_image(*done, buffer);
            add_digest(block, buffer);
            _tree.write_bytes(reinterpret_cast<const char*>(buffer), BlockSize, block_offset(block));
        }

        // A new block's digest, counted once the header names the blocks.
        void add_digest(std::uint64_t block, const unsigned char* image) {
            if (_tree._sums_known)
                _added += block_digest(block, image);
        }

        btree& _tree;
        std::uint64_t _added = 0;
        std::uint64_t _count;
        std::vector<level> _levels;
        std::uint64_t _end_block = 0;
    };

    // ---- cache slots ----

    // The room for n holders is taken at once, but a holder is made only
    // when the cache first reaches it: a tree that caches a few blocks
    // touches a few pages, not the megabytes of its whole capacity.
    void allocate_cache(std::uint64_t n) {
        n = std::max(n, min_cache_capacity);
        _holders.reset(static_cast<holder*>(::operator new(n * sizeof(holder))));
        _holders_made = 0;
        _cache_capacity = n;
        _holders_used = 0;
        _block_map.reserve(n);
    }

    // Forgets every cached block, writing nothing.
    void drop_cache() {
        for (std::uint64_t s = 0; s < _holders_used; ++s)
            _holders[s].holding = _holders[s].pinned = false;
        _holders_used = 0;
        _free_holders.clear();
        _block_map.clear();
        _pinned_holders.clear();
        _registry->entries.clear();
        _root = nullptr;
    }

    template <class F>
    void for_each_holding(F f) {
        for (std::uint64_t s = 0; s < _holders_used; ++s)
            if (_holders[s].holding)
                f(&_holders[s]);
    }

    // A holder that can take a block, without handing it out yet; evicts
    // when the cache is full.
    holder* find_free_holder() {
        for (;;) {
            if (!_free_holders.empty())
                return _free_holders.back();
            if (_holders_used < _cache_capacity) {
                if (_holders_used == _holders_made)
                    new (&_holders[_holders_made++]) holder;
                return &_holders[_holders_used];
            }
            if (!deallocate(false))
                throw exception_btree_cache_exhausted(_cache_capacity);
        }
    }

    void take_holder(holder* h) {
        if (!_free_holders.empty() && _free_holders.back() == h)
            _free_holders.pop_back();
        else
            ++_holders_used;
        h->holding = true;
    }

    void init_holder(holder* h, std::uint64_t block) {
        h->rec.reset();
        h->block = block;
        h->index_in_parent = 0;
        h->distance_to_root = 0;
        h->digest = 0;
        h->holding = h->dirty = h->fresh = h->pinned = h->guarded = false;
    }

    void release(holder* h) {
        _block_map.erase(h->block);
        h->holding = false;
        h->dirty = false;
        std::uint64_t slot = static_cast<std::uint64_t>(h - _holders.get());
        if (slot + 1 == _holders_used)
            --_holders_used;
        else
            _free_holders.push_back(h);
    }

    // A new block numbered block_count, pinned, dirty and fresh.
    holder* allocate_block() {
        holder* h = find_free_holder();
        init_holder(h, _block_count++);
        take_holder(h);
        _header_dirty = true;
        _block_map.emplace(h->block, h);
        h->dirty = h->fresh = true;
        pin(h);
        return h;
    }

    holder* root_holder() {
        if (!_root)
            throw std::logic_error("btree used before it was opened");
        return _root;
    }

    // ---- reading ----

    [[noreturn]] void damaged(const std::string& what) const {
        throw exception_btree_damaged(_file->path().str(), what);
    }

    static std::int64_t block_offset(std::uint64_t block) {
        return static_cast<std::int64_t>((block + 1) * BlockSize);
    }

    void read_header() {
        unsigned char buffer[btree_checks::end] = {};
        std::int64_t got = _file->pread(reinterpret_cast<char*>(buffer), sizeof(buffer), 0);
        if (got < 0)
            throw exception_btree_invalid_read_position();
        // Words beyond the end of a short file keep their initial values.
        auto word = [&](std::size_t offset, std::uint64_t& target) {
            if (static_cast<std::size_t>(got) >= offset + 8)
                std::memcpy(&target, buffer + offset, 8);
        };
        std::uint64_t tx_begin = 0, tx_end = 0;
        word(0, tx_begin);
        word(8, tx_end);
        word(24, _size);
        word(32, _block_count);
        word(40, _root_block);
        word(48, _block_size);
        word(56, _block_entry_count);
        std::uint64_t mark = 0, digest = 0;
        word(btree_checks::at, mark);
        word(btree_checks::at + 8, _file_binding);
        word(btree_checks::at + 16, _content_sum);
        word(btree_checks::end - 8, digest);
        _checked_form = mark == btree_checks::mark;
        _sums_known = _checked_form;
        if (!_checked_form)
            _file_binding = _content_sum = 0;
        _header_intact =
            !_checked_form || digest == btree_checks::digest(buffer + btree_checks::digested_from,
                                                            btree_checks::end - 8 - btree_checks::digested_from, 0);
        _tx_counter = tx_begin;
        _disk_tx_end = tx_end;
        _header_consistent = tx_begin == tx_end;
        _header_dirty = false;
        if (_block_size != BlockSize)
            throw exception_btree_block_size_mismatch();
        if (_block_entry_count != N)
            throw exception_btree_block_index_size_mismatch(N, _block_entry_count);
        // Offsets of every block number below the count must fit a file offset.
        if (_block_count > std::uint64_t(INT64_MAX) / BlockSize - 1)
            damaged(fmt::format("the block count {} is beyond any file", _block_count));
    }

    void read_block(holder* h) {
        std::int64_t got = _file->pread(reinterpret_cast<char*>(&h->rec), record_bytes,
                                        block_offset(h->block));
        if (got != static_cast<std::int64_t>(record_bytes))
            throw exception_btree_invalid_read_position();
        check_block(h);
        // What a later write of the block takes out of the sum.
        h->digest = _sums_known && !_read_only ? block_digest(h->block, &h->rec) : 0;
    }

    // Refuses a block that no valid tree holds, before anything indexes by it.
    void check_block(const holder* h) const {
        const std::uint64_t b = h->block;
        if (h->rec.count > N)
            damaged(fmt::format("block {} holds {} pairs, more than {}", b, h->rec.count, N));
        if (h->rec.parent == b)
            damaged(fmt::format("block {} names itself as its parent", b));
        if (h->rec.parent != no_block && h->rec.parent >= _block_count)
            damaged(fmt::format("block {} names parent {}, beyond the block count {}", b, h->rec.parent,
                                _block_count));
        if (h->rec.leaf())
            return;
        std::uint64_t children[N + 1];
        std::uint64_t n = h->rec.count + 1;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t c = h->rec.children[i];
            if (c >= _block_count)
                damaged(fmt::format("block {} names child {}, beyond the block count {}", b, c,
                                    _block_count));
            if (c == b)
                damaged(fmt::format("block {} names itself as its child", b));
            children[i] = c;
        }
        std::sort(children, children + n);
        if (auto twice = std::adjacent_find(children, children + n); twice != children + n)
            damaged(fmt::format("block {} names child {} twice", b, *twice));
    }

    // Position of the child block among the parent's children.
    std::uint64_t child_index(const holder* p, std::uint64_t child_block) const {
        if (!p->rec.leaf())
            for (std::uint64_t i = 0; i <= p->rec.count; ++i)
                if (p->rec.children[i] == child_block)
                    return i;
        damaged(fmt::format("block {} is not a child of its parent {}", child_block, p->block));
    }

    // Child i of h, not pinned; null in a leaf. The caller keeps h cached.
    holder* child_of(holder* h, std::uint64_t i) {
        if (h->rec.leaf())
            return nullptr;
        std::uint64_t c = h->rec.children[i];
        if (c == no_block)
            damaged(fmt::format("block {} has no child at position {}", h->block, i));
        holder* ch = swapin(c);
        if (ch->rec.parent != h->block)
            damaged(fmt::format("block {} is a child of block {} but names parent {}", c, h->block,
                                ch->rec.parent));
        ch->index_in_parent = i;
        ch->distance_to_root = h->distance_to_root + 1;
        return ch;
    }

    // The holder of a block whose parent field is being rewritten, not pinned.
    holder* reparent(std::uint64_t block, holder* new_parent) {
        holder* c = swapin(block);
        c->rec.parent = new_parent->block;
        c->distance_to_root = new_parent->distance_to_root + 1;
        c->dirty = true;
        return c;
    }

    // ---- writing ----

    void require_writable() const {
        if (_read_only)
            throw exception_btree_read_only(_file->path().str());
    }

    void write_bytes(const char* data, std::size_t n, std::int64_t offset) {
        std::size_t done = 0;
        while (done < n) {
            std::int64_t w = _file->pwrite(data + done, static_cast<std::streamsize>(n - done),
                                           offset + static_cast<std::int64_t>(done));
            if (w <= 0) {
                std::string why = w < 0 ? std::strerror(errno) : "nothing was written";
                throw exception_btree_write_failed(fmt::format(
                    "cannot write index file '{}' at offset {}: {}", _file->path().str(),
                    offset + static_cast<std::int64_t>(done), why));
            }
            done += static_cast<std::size_t>(w);
        }
    }

    void write_word(std::int64_t offset, std::uint64_t value) {
        write_bytes(reinterpret_cast<const char*>(&value), sizeof(value), offset);
    }

    void force() {
        try {
            _file->sync();
        } catch (const std::exception& e) {
            throw exception_btree_write_failed(fmt::format(
                "cannot force index file '{}' to the device: {}", _file->path().str(), e.what()));
        }
    }

    // Raises the counter and writes it as tx_begin. Before blocks may follow,
    // the word must be on the device: otherwise a crash could leave new
    // blocks under the old, equal words.
    void write_tx_begin(bool blocks_follow) {
        ++_tx_counter;
        if (_tx_counter == _disk_tx_end)
            ++_tx_counter;
        write_word(0, _tx_counter);
        if (blocks_follow && !_disk_in_progress) {
            force();
            _disk_in_progress = true;
        }
    }

    // The record and zeros to the end of the block; padding inside the pairs
    // is zeroed, so the file holds no stray memory and is the same for the
    // same tree.
    void write_block(holder* h) {
        alignas(64) static thread_local unsigned char buffer[BlockSize];
        make_image(h->rec, buffer);
        const std::uint64_t d = _sums_known ? block_digest(h->block, buffer) : 0;
        write_bytes(reinterpret_cast<const char*>(buffer), BlockSize, block_offset(h->block));
        h->dirty = h->fresh = false;
        note_written(h, d);
    }

    // The digest of block `block` whose record starts at bytes.
    static std::uint64_t block_digest(std::uint64_t block, const void* bytes) {
        return btree_checks::digest(bytes, record_data_bytes, block);
    }

    // The sum of the digests of the file's blocks below the count.
    std::uint64_t sum_of_blocks() const {
        constexpr std::uint64_t run = 64;
        std::vector<unsigned char> buffer(run * BlockSize);
        std::uint64_t sum = 0;
        for (std::uint64_t first = 0; first < _block_count; first += run) {
            const std::uint64_t n = std::min(run, _block_count - first);
            const auto want = static_cast<std::int64_t>(n * BlockSize);
            if (_file->pread(reinterpret_cast<char*>(buffer.data()), want, block_offset(first)) != want)
                damaged(fmt::format("blocks {} to {} cannot be read whole", first, first + n - 1));
            for (std::uint64_t i = 0; i < n; ++i)
                sum += block_digest(first + i, buffer.data() + i * BlockSize);
        }
        return sum;
    }

    // A block reached the file with the digest d: the sum follows, and the
    // header that records it is to be written.
    void note_written(holder* h, std::uint64_t d) {
        _content_sum += d - h->digest;
        h->digest = d;
        _header_dirty = true;
    }

    // The block image of a record: the record and zeros to the end of the block.
    static void make_image(const record& rec, unsigned char* buffer) {
        constexpr std::size_t data_end = record_data_bytes;
        std::memcpy(buffer, &rec, data_end);
        std::memset(buffer + data_end, 0, BlockSize - data_end);
        scrub_pairs(buffer + offsetof(record, items));
    }

    static void scrub_pairs(unsigned char* items) {
        constexpr std::size_t key_end = TraitsK::value_bytes;
        constexpr std::size_t value_at = offsetof(value_type, second);
        constexpr std::size_t value_end = value_at + TraitsV::value_bytes;
        if constexpr (key_end < value_at || value_end < sizeof(value_type)) {
            for (std::size_t i = 0; i < N; ++i) {
                unsigned char* p = items + i * sizeof(value_type);
                std::memset(p + key_end, 0, value_at - key_end);
                std::memset(p + value_end, 0, sizeof(value_type) - value_end);
            }
        }
    }

    // ---- positions within a block ----

    bool equal(const value_type& a, const value_type& b) const { return !_cmpkv(a, b) && !_cmpkv(b, a); }

    // First position whose pair does not come before the pair.
    std::uint64_t pair_position(const holder* b, const value_type& pair) const {
        return static_cast<std::uint64_t>(
            std::lower_bound(b->rec.items, b->rec.items + b->rec.count, pair,
                             [this](const value_type& a, const value_type& x) { return _cmpkv(a, x); }) -
            b->rec.items);
    }

    // First position whose key is not less than the key.
    std::uint64_t key_position(const holder* b, const K& key) const {
        return static_cast<std::uint64_t>(
            std::lower_bound(b->rec.items, b->rec.items + b->rec.count, key,
                             [this](const value_type& a, const K& k) { return _cmpk(a.first, k); }) -
            b->rec.items);
    }

    // First position whose key is greater than the key.
    std::uint64_t upper_key_position(const holder* b, const K& key) const {
        return static_cast<std::uint64_t>(
            std::upper_bound(b->rec.items, b->rec.items + b->rec.count, key,
                             [this](const K& k, const value_type& a) { return _cmpk(k, a.first); }) -
            b->rec.items);
    }

    template <class Position>
    iterator bound(const K& key, Position position) {
        if (!_root)
            return end();
        unpin_guard guard{this};
        holder* b = _root;
        while (!b->rec.leaf())
            b = child(b, position(b, key));
        return iterator(this, b, position(b, key));
    }

    // ---- adding ----

    // Puts the pair into h at its place, with left and right (when given) as
    // the children on either side of it; splits a full block and goes on in
    // its parent, growing a new root above the old one.
    void insert(holder* h, value_type pair, holder* left, holder* right) {
        for (;;) {
            if (!h) {
                for_each_holding([](holder* x) { ++x->distance_to_root; });
                holder* r = allocate_block();
                r->distance_to_root = 0;
                _root = r;
                _root_block = r->block;
                _header_dirty = true;
                r->rec.items[0] = pair;
                r->rec.children[0] = left->block;
                r->rec.children[1] = right->block;
                r->rec.count = 1;
                adopt(r, left, 0);
                adopt(r, right, 1);
                return;
            }
            // A median from below goes next to the block it came from: a
            // search for it could stop left of an equal separator, or
            // anywhere in a damaged block.
            std::uint64_t pos = left ? child_index(h, left->block) : pair_position(h, pair);
            std::uint64_t n = h->rec.count;
            if (n < N) {
                std::memmove(static_cast<void*>(h->rec.items + pos + 1), h->rec.items + pos,
                             (n - pos) * sizeof(value_type));
                std::memmove(h->rec.children + pos + 1, h->rec.children + pos, (n + 1 - pos) * sizeof(std::uint64_t));
                h->rec.items[pos] = pair;
                h->rec.count = n + 1;
                if (left) {
                    h->rec.children[pos] = left->block;
                    adopt(h, left, pos);
                }
                if (right) {
                    h->rec.children[pos + 1] = right->block;
                    adopt(h, right, pos + 1);
                }
                h->dirty = true;
                return;
            }
            // Full: the N + 1 pairs (and N + 2 children) split around the pair
            // at place `half`; h keeps the lower half, a new right sibling t
            // the upper half, and the median goes up into the parent.
            holder* t = allocate_block();
            t->distance_to_root = h->distance_to_root;
            holder* p = parent(h);
            const bool inner = !h->rec.leaf();
            value_type pairs[N + 1];
            std::uint64_t children[N + 2];
            std::copy(h->rec.items, h->rec.items + pos, pairs);
            pairs[pos] = pair;
            std::copy(h->rec.items + pos, h->rec.items + N, pairs + pos + 1);
            if (inner) {
                std::copy(h->rec.children, h->rec.children + pos, children);
                children[pos] = left->block;
                children[pos + 1] = right->block;
                std::copy(h->rec.children + pos + 1, h->rec.children + N + 1, children + pos + 2);
            }
            value_type median = pairs[half];
            std::copy(pairs, pairs + half, h->rec.items);
            std::copy(pairs + half + 1, pairs + N + 1, t->rec.items);
            h->rec.count = t->rec.count = half;
            if (inner) {
                std::copy(children, children + half + 1, h->rec.children);
                std::fill(h->rec.children + half + 1, h->rec.children + N + 1, no_block);
                std::copy(children + half + 1, children + N + 2, t->rec.children);
                // Each block records its parent: every child that moved to t
                // is read if needed and rewritten.
                for (std::uint64_t i = 0; i <= half; ++i) {
                    std::uint64_t c = t->rec.children[i];
                    if (left && c == left->block)
                        adopt(t, left, i);
                    else if (right && c == right->block)
                        adopt(t, right, i);
                    else
                        reparent(c, t);
                }
                for (std::uint64_t i = 0; i <= half; ++i) {
                    if (left && h->rec.children[i] == left->block)
                        adopt(h, left, i);
                    else if (right && h->rec.children[i] == right->block)
                        adopt(h, right, i);
                }
            }
            h->dirty = t->dirty = true;
            pair = median;
            left = h;
            right = t;
            h = p;
        }
    }

    static void adopt(holder* parent, holder* c, std::uint64_t i) {
        c->rec.parent = parent->block;
        c->index_in_parent = i;
        c->distance_to_root = parent->distance_to_root + 1;
        c->dirty = true;
    }

    // ---- removing ----

    // (holder, position) of a pair equal to the given one in the subtree of h, or (null, 0).
    std::pair<holder*, std::uint64_t> find_item(holder* h, const value_type& pair) {
        for (;;) {
            std::uint64_t j = pair_position(h, pair);
            if (j < h->rec.count && equal(h->rec.items[j], pair))
                return {h, j};
            if (h->rec.leaf())
                return {nullptr, 0};
            h = child(h, j);
        }
    }

    // Removes items[position] of h and restores the fill upwards.
    void erase(holder* h, std::uint64_t position) {
        if (!h->rec.leaf()) {
            // The successor, the first pair of the right subtree, takes its place.
            holder* c = child(h, position + 1);
            while (!c->rec.leaf())
                c = child(c, 0);
            if (c->rec.count == 0)
                damaged(fmt::format("leaf block {} below block {} holds no pair", c->block, h->block));
            h->rec.items[position] = c->rec.items[0];
            h->dirty = true;
            h = c;
            position = 0;
        }
        h->erase(position, false);
        rebalance(h);
    }

    // Brings a block that fell below half back to at least half by borrowing
    // from a sibling or merging with one, going up while merges empty parents;
    // an empty inner root gives way to its only child.
    void rebalance(holder* b) {
        for (;;) {
            if (b == _root) {
                if (b->rec.count == 0 && !b->rec.leaf())
                    shrink_root();
                return;
            }
            if (b->rec.count >= half)
                return;
            holder* p = parent(b);
            std::uint64_t i = b->index_in_parent;
            holder* r = i < p->rec.count ? sibling(p, i + 1, b) : nullptr;
            if (r && r->rec.count > half)
                return transfer_from_right_sibling(b, p, r, i);
            holder* l = i > 0 ? sibling(p, i - 1, b) : nullptr;
            if (l && l->rec.count > half)
                return transfer_from_left_sibling(b, p, l, i);
            if (r)
                merge_right(b, r, p);
            else if (l)
                merge_right(l, b, p);
            else
                return;
            b = p;
        }
    }

    // Child i of p, a sibling of b; a leaf and an inner block side by side
    // would mix pairs and children.
    holder* sibling(holder* p, std::uint64_t i, const holder* b) {
        holder* s = child(p, i);
        if (s->rec.leaf() != b->rec.leaf())
            damaged(fmt::format("blocks {} and {} are siblings at different depths", b->block, s->block));
        return s;
    }

    void shrink_root() {
        holder* old = _root;
        holder* c = child(old, 0);
        c->rec.parent = no_block;
        c->dirty = true;
        _root = c;
        _root_block = c->block;
        _header_dirty = true;
        for_each_holding([](holder* x) { --x->distance_to_root; });
        // The old root's block is abandoned; it holds no pair.
        old->rec.count = 0;
        old->dirty = true;
    }

    // Merges a into its right sibling b through their separator in p; a's
    // block is abandoned.
    void merge_right(holder* a, holder* b, holder* p) {
        std::uint64_t na = a->rec.count, nb = b->rec.count;
        if (na + nb >= N)
            return;
        std::uint64_t ia = a->index_in_parent;
        std::memmove(static_cast<void*>(b->rec.items + na + 1), b->rec.items, nb * sizeof(value_type));
        std::memmove(b->rec.children + na + 1, b->rec.children, (nb + 1) * sizeof(std::uint64_t));
        b->rec.items[na] = p->rec.items[ia];
        std::copy(a->rec.items, a->rec.items + na, b->rec.items);
        std::copy(a->rec.children, a->rec.children + na + 1, b->rec.children);
        b->rec.count = na + nb + 1;
        if (!a->rec.leaf())
            for (std::uint64_t k = 0; k <= na; ++k)
                reparent(b->rec.children[k], b);
        a->rec.count = 0;
        a->dirty = true;
        p->erase(ia, false);
        b->index_in_parent = ia;
        b->dirty = true;
    }

    void transfer_from_right_sibling(holder* b, holder* p, holder* r, std::uint64_t i) {
        b->rec.items[b->rec.count] = p->rec.items[i];
        p->rec.items[i] = r->rec.items[0];
        if (!b->rec.leaf()) {
            b->rec.children[b->rec.count + 1] = r->rec.children[0];
            reparent(r->rec.children[0], b);
        }
        r->erase(0, false);
        ++b->rec.count;
        b->dirty = p->dirty = true;
    }

    void transfer_from_left_sibling(holder* b, holder* p, holder* l, std::uint64_t i) {
        std::uint64_t n = b->rec.count;
        std::memmove(static_cast<void*>(b->rec.items + 1), b->rec.items, n * sizeof(value_type));
        std::memmove(b->rec.children + 1, b->rec.children, (n + 1) * sizeof(std::uint64_t));
        b->rec.items[0] = p->rec.items[i - 1];
        p->rec.items[i - 1] = l->rec.items[l->rec.count - 1];
        if (!b->rec.leaf()) {
            b->rec.children[0] = l->rec.children[l->rec.count];
            reparent(b->rec.children[0], b);
        }
        l->erase(l->rec.count - 1, true);
        b->rec.count = n + 1;
        b->dirty = p->dirty = true;
    }

    // ---- state ----

    CmpKV _cmpkv{};
    CmpK _cmpk{};
    // Holders are trivially destructible: the room is freed without
    // destroying them one by one.
    struct holder_room_delete {
        void operator()(holder* room) const { ::operator delete(room); }
    };
    static_assert(std::is_trivially_destructible_v<holder>);
    static_assert(alignof(holder) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    std::unique_ptr<holder[], holder_room_delete> _holders;
    std::uint64_t _holders_made = 0; // holders constructed, from the first
    std::uint64_t _cache_capacity = 0;
    std::uint64_t _holders_used = 0;
    unbuffered_file* _file;
    std::vector<holder*> _free_holders;
    std::shared_ptr<registry> _registry = std::make_shared<registry>();
    holder* _root = nullptr;
    std::unordered_map<std::uint64_t, holder*, hashop1> _block_map;
    std::vector<holder*> _pinned_holders;
    std::function<void()> _callback;
    bool _header_dirty = false;
    bool _header_consistent = true;
    const bool _read_only;
    // The file's tx_begin is on the device and differs from its tx_end.
    bool _disk_in_progress = false;
    std::uint64_t _disk_tx_end = 0;
    std::uint64_t _tx_counter = 0;
    std::uint64_t _size = 0;
    std::uint64_t _block_count = 0;
    std::uint64_t _root_block = 0;
    std::uint64_t _block_size = BlockSize;
    std::uint64_t _block_entry_count = N;
    // The checks: what the owner binds the file to, what the file's header
    // held at the open, and the sum of the digests of the blocks below the
    // count as written. Without the digest of every such block (a file
    // opened without checks) the sum is unknown and no checks are written.
    std::uint64_t _binding = 0;
    std::uint64_t _file_binding = 0;
    std::uint64_t _content_sum = 0;
    bool _sums_known = true;
    bool _checked_form = true;
    bool _header_intact = true;
    bool _opened_empty = true;
};

} // namespace trel
