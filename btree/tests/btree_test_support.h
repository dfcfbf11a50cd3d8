/*
 * Gives the btree tests their tree types, whole-file byte access and ways to look inside a tree.
 * The file helpers work on a string of bytes, so a test can read a file, change a word and write
 * it back. check_structure follows child numbers from the root block through read_record and
 * returns its finding as text, while all_pairs goes through the tree's iterators.
 */
#pragma once
// Trees of the field-index key types, and a checker that walks a whole tree
// block by block and reports the first broken rule.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rfx/objects/obj_id.h"
#include "btree/FIxString.h"
#include "btree/btree.h"

namespace trel::btree_test {

template <class K, std::size_t N>
using key_tree = btree<K, obj_id, cmpkv<K>, cmpk<K>, 4096, N, type_traits<K>, type_traits<obj_id>>;

using str_key = FIxString<std::string, 16>;
using int_tree = key_tree<int, 168>;
using long_tree = key_tree<long, 168>;
using char_tree = key_tree<char, 168>;
using double_tree = key_tree<double, 168>;
using id_tree = key_tree<obj_id, 168>;
using string_tree = key_tree<str_key, 126>;
using ldouble_tree = key_tree<long double, 100>;

// A file that cannot be opened gives the same empty string as an empty file.
inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::uint64_t word_at(const std::string& bytes, std::size_t offset) {
    std::uint64_t w = 0;
    // All eight bytes must be there, or the result is 0: offset 8 needs 16 bytes, so a 15-byte
    // string gives 0, just like a stored zero word.
    if (bytes.size() >= offset + 8)
        std::memcpy(&w, bytes.data() + offset, 8);
    return w;
}

inline void put_word(std::string& bytes, std::size_t offset, std::uint64_t w) {
    // Grows the string with zero bytes and never shortens it: a word at offset 32 of an empty
    // string makes 40 bytes, the first 32 zero.
    if (bytes.size() < offset + 8)
        bytes.resize(offset + 8);
    std::memcpy(bytes.data() + offset, &w, 8);
}

inline void write_file(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is written out before
    // the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Height counts levels, so a tree that is a single leaf has height 1. After a fault the figures
// cover just the part walked so far.
struct shape {
    std::uint64_t height = 0;
    std::uint64_t blocks = 0;
    std::uint64_t pairs = 0;
};

// Checks, over every block reachable from the root: parent numbers, counts
// within N, fill of at least N/2 outside the root (when fill is true), pairs
// in order and within their separators, leaves all at one depth, and the
// pair count equal to the tree's size. Returns "" or the first fault found.
template <class Tree>
std::string check_structure(Tree& tree, shape* out = nullptr, bool fill = true) {
    using value_type = typename Tree::value_type;
    using record = typename Tree::record;
    constexpr std::uint64_t N = Tree::entries_per_block;
    typename Tree::holder* root = tree.root();
    if (!root)
        return "no root";
    shape s;
    std::optional<std::uint64_t> leaf_depth;
    std::string fault;
    // Strict order, so equal pairs next to each other pass as duplicates.
    auto less = [](const value_type& a, const value_type& b) {
        return cmpkv<typename Tree::key_type>{}(a, b);
    };
    auto walk = [&](auto& self, std::uint64_t block, std::uint64_t parent, std::uint64_t depth,
                    const value_type* lo, const value_type* hi) -> void {
        // The loop over the children does not test for a fault itself. Its remaining calls end
        // here, which keeps the first fault from being overwritten.
        if (!fault.empty())
            return;
        record r = tree.read_record(block);
        ++s.blocks;
        auto fail = [&](const std::string& what) { fault = fmt::format("block {}: {}", block, what); };
        if (r.parent != parent)
            return fail(fmt::format("parent {} instead of {}", r.parent, parent));
        // Must come before the loops below, which use the count to index items and children.
        if (r.count > N)
            return fail(fmt::format("count {}", r.count));
        bool is_root = parent == Tree::no_block;
        if (fill && !is_root && r.count < N / 2)
            return fail(fmt::format("count {} below half", r.count));
        // An inner root without pairs would have a single child and be a useless level. A leaf
        // root with no pairs is the empty tree and passes.
        if (is_root && !r.leaf() && r.count == 0)
            return fail("empty inner root");
        for (std::uint64_t i = 0; i < r.count; ++i) {
            if (i > 0 && less(r.items[i], r.items[i - 1]))
                return fail(fmt::format("pair {} out of order", i));
            // The separators are pairs of the tree themselves and may be equalled. A null bound
            // means the block lies on that edge of the tree.
            if ((lo && less(r.items[i], *lo)) || (hi && less(*hi, r.items[i])))
                return fail(fmt::format("pair {} outside its separators", i));
        }
        // Inner blocks hold pairs of their own, so they count towards the size as leaves do.
        s.pairs += r.count;
        if (r.leaf()) {
            for (std::uint64_t i = 0; i <= r.count; ++i)
                if (r.children[i] != Tree::no_block)
                    return fail("leaf with a child");
            // The first leaf reached sets the depth that the others must match.
            if (!leaf_depth)
                leaf_depth = depth;
            else if (*leaf_depth != depth)
                return fail(fmt::format("leaf at depth {}, others at {}", depth, *leaf_depth));
            return;
        }
        // Child i lies between pairs i-1 and i, and the outermost children inherit this block's
        // bounds. With two pairs the ranges are lo to items[0], items[0] to items[1], and items[1]
        // to hi. The pointers stay valid because r lives in this frame until the recursion
        // returns.
        for (std::uint64_t i = 0; i <= r.count; ++i)
            self(self, r.children[i], block, depth + 1, i > 0 ? &r.items[i - 1] : lo,
                 i < r.count ? &r.items[i] : hi);
    };
    walk(walk, tree.root_block(), Tree::no_block, 1, nullptr, nullptr);
    // The totals mean something only after a complete walk, so these checks are skipped once a
    // fault is known.
    if (fault.empty() && root->block != tree.root_block())
        fault = "root holder and root block differ";
    if (fault.empty() && s.pairs != tree.size())
        fault = fmt::format("{} pairs in blocks, size {}", s.pairs, tree.size());
    s.height = leaf_depth.value_or(0);
    if (out)
        *out = s;
    return fault;
}

template <class Tree>
std::vector<typename Tree::value_type> all_pairs(Tree& tree) {
    std::vector<typename Tree::value_type> v;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        v.push_back(*it);
    return v;
}

// The keys of the pairs of one block, in order.
template <class Tree>
std::vector<typename Tree::key_type> block_keys(Tree& tree, std::uint64_t block) {
    auto r = tree.read_record(block);
    std::vector<typename Tree::key_type> keys;
    for (std::uint64_t i = 0; i < r.count; ++i)
        keys.push_back(r.items[i].first);
    return keys;
}

} // namespace trel::btree_test
