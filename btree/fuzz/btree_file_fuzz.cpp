// Opens the input as an index file, read-only, with the tree of the key type
// its header names (16-byte pairs, string keys or extended floats), walks
// every pair and runs bound searches; a file that reads without error is then
// changed and written back. A damaged file must raise the tree's errors:
// never crash, hang, or read or write outside a block.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "btree/FIxString.h"
#include "btree/btree.h"

namespace btree_file_fuzz {

using namespace trel;

template <class K, std::size_t N>
using key_tree = btree<K, obj_id, cmpkv<K>, cmpk<K>, 4096, N, type_traits<K>, type_traits<obj_id>>;
using str_key = FIxString<std::string, 16>;

// The input lives in an in-memory file, opened by path like any index file.
unbuffered_file& input_file(const std::uint8_t* data, std::size_t size) {
    static int fd = ::memfd_create("btree_file_fuzz", 0);
    static unbuffered_file file{filepath("/proc/self/fd/" + std::to_string(fd))};
    if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();
    return file;
}

template <class K>
K key_from(const std::uint8_t* data, std::size_t size, std::size_t at) {
    K key{};
    if (size >= sizeof(K)) {
        std::size_t from = at % (size - sizeof(K) + 1);
        std::memcpy(static_cast<void*>(&key), data + from, sizeof(K));
    }
    return key;
}

template <class Tree>
void exercise(unbuffered_file& file, const std::uint8_t* data, std::size_t size) {
    using K = typename Tree::key_type;
    try {
        // A small cache, so that walks of larger inputs evict.
        Tree tree(file, 32, {}, {}, [] {}, btree_access::read_only);
        std::uint64_t seen = 0;
        for (auto it = tree.begin(); it != tree.end(); ++it)
            ++seen;
        for (std::size_t q = 0; q < 8; ++q) {
            K key = key_from<K>(data, size, q * 977);
            auto lo = tree.lower_bound(key);
            auto hi = tree.upper_bound(key);
            while (lo != hi && lo != tree.end())
                ++lo;
        }
        (void)seen;
    } catch (const trel::exception&) {
        return;
    }
    // A file that reads without error may still be damaged in ways no check
    // sees (keys out of order, uneven leaves); changes to it must stay safe.
    try {
        Tree tree(file, 32, {}, {}, [] {});
        for (std::size_t q = 0; q < 64; ++q) {
            K key = key_from<K>(data, size, q * 131);
            obj_id id(q % 5);
            if (q % 3 == 2)
                tree.erase({key, id});
            else
                tree.insert({key, id});
        }
        for (auto it = tree.begin(); it != tree.end(); ++it) {
        }
        tree.swapout_all();
    } catch (const trel::exception&) {
    }
}

} // namespace btree_file_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace btree_file_fuzz;
    unbuffered_file& file = input_file(data, size);
    std::uint64_t per_block = 0;
    if (size >= 64)
        std::memcpy(&per_block, data + 56, 8);
    if (per_block == 126)
        exercise<key_tree<str_key, 126>>(file, data, size);
    else if (per_block == 100)
        exercise<key_tree<long double, 100>>(file, data, size);
    else
        exercise<key_tree<long, 168>>(file, data, size);
    return 0;
}
