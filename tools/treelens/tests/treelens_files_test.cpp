// treelens on index files of every pair size, on a header whose root is
// stale, on an empty file, and the commands that only open the tree.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/treelens/tests/treelens_support.h"

namespace trel::treelens_test {
namespace {

class TreelensFiles : public ::testing::Test {
protected:
    testkit::temp_dir work;
};

// Pairs of the other key and value types: N follows the size and alignment
// of the pair.
template <class K, class V, std::size_t N>
void write_pairs(const std::string& path) {
    using order = btree_insert_op<K, V>;
    // Declared before the tree, so that it is destroyed after the tree that works on it.
    unbuffered_file file{filepath(path)};
    btree<K, V, order, order, 4096, N, type_traits<K>, type_traits<V>> tree(file, 1000, {}, {}, [] {});
    // One-byte keys wrap, so 256 is key 0 again, and with a one-byte value whole pairs repeat. The
    // caller checks N but expects no fixed number of pairs.
    for (std::uint64_t i = 0; i < 1500; ++i) {
        if constexpr (std::is_same_v<K, text_key>)
            tree.insert({text_key(fmt::format("{:05}", i)), static_cast<V>(i)});
        else
            tree.insert({static_cast<K>(i), static_cast<V>(i)});
    }
    tree.swapout_all();
}

TEST_F(TreelensFiles, InfoOnFilesOfOtherPairSizes) {
    struct row {
        const char* key;
        const char* value;
        const char* analyser_line;
        std::uint64_t entries_per_block;
        void (*write)(const std::string& path);
    };
    // N follows from the pair size, padding included: int16_t with uint8_t takes 4 bytes, so 4064
    // / 12 = 338; long double with int8_t takes 32, so 4064 / 40 = 101, made even 100. A float or
    // double is printed as the signed integer type of its size.
    const row rows[] = {
        {"uint8_t", "uint8_t", "analyzer<unsigned char,unsigned char>", 406,
         write_pairs<std::uint8_t, std::uint8_t, 406>},
        {"int16_t", "uint8_t", "analyzer<short,unsigned char>", 338, write_pairs<std::int16_t, std::uint8_t, 338>},
        {"float", "int8_t", "analyzer<int,signed char>", 254, write_pairs<float, std::int8_t, 254>},
        {"uint8_t", "double", "analyzer<unsigned char,long>", 168, write_pairs<std::uint8_t, double, 168>},
        {"string", "uint32_t", "analyzer<FIxString<std::string,16,char>,unsigned int>", 144,
         write_pairs<text_key, std::uint32_t, 144>},
        {"long double", "int8_t", "analyzer<long double,signed char>", 100,
         write_pairs<long double, std::int8_t, 100>},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.analyser_line);
        const std::string path = work / fmt::format("{}-{}.fix", r.key, r.value);
        r.write(path);
        // Checks the written file first, so that a later failure points at the program and not at
        // its input.
        ASSERT_EQ(read_header(path).block_entry_count, r.entries_per_block);
        expect_info(work.path(), path, r.key, r.value, r.analyser_line);
    }
}


// Holds for 16-byte pairs at N 168, which children_at assumes: the first child of block 0 is read
// at 4096 + 2704 = 6800.
std::uint64_t first_child(const std::string& bytes, std::uint64_t block) {
    return word_at(bytes, (block + 1) * 4096 + children_at);
}

TEST_F(TreelensFiles, StaleRootInTheHeaderLeadsToTheRealRoot) {
    const std::string path = work / "stale.fix";
    write_numbers<long, 168>(path, 20000);
    std::string bytes = file_bytes(path);
    const std::uint64_t root = word_at(bytes, 40);
    std::uint64_t leaf = root;
    int depth = 0;
    // Counts the steps down, not the levels: root to middle to leaf gives 2, and the all-ones word
    // in the leaf ends the loop uncounted.
    for (std::uint64_t c; (c = first_child(bytes, leaf)) != ~std::uint64_t(0); ++depth)
        leaf = c;
    ASSERT_EQ(depth, 2) << "the tree should have three levels";
    // From this leaf the real root is two parent links up. The chain of parents is left intact, so
    // the run is expected to succeed.
    put_word(bytes, 40, leaf);
    write_bytes(path, bytes);

    // The stored root is printed as it stands.
    expect_info(work.path(), path, "int64_t", "uint64_t", "analyzer<long,unsigned long>");
}

TEST_F(TreelensFiles, EmptyFileIsAnEmptyTreeAndStaysEmpty) {
    const std::string path = work / "empty.fix";
    write_bytes(path, "");
    const auto before = tree_of(work.path());
    run_result r = run_treelens({path, "uint64_t", "uint64_t", "info"});
    // With no header to read, the block index size can come only from the types: 16-byte pairs
    // give 4064 / 24 = 169, made even 168.
    EXPECT_EQ(r.out,
              "analyzer<unsigned long,unsigned long>\nTree size (items): 0\nBlock count: 1\nRoot block: 0\n"
              "Block size: 4096\nBlock index size: 168\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree_of(work.path()), before);
}

// "block" and "mapping" open the tree, so they fail as "info" does on a file
// that is not an index of the types given, and print nothing more.
TEST_F(TreelensFiles, BlockAndMappingOnlyOpenTheTree) {
    const std::string path = work / "ids.fix";
    write_ids(path, 500);
    const auto before = tree_of(work.path());
    for (const char* command : {"block", "mapping"}) {
        SCOPED_TRACE(command);
        run_result good = run_treelens({path, "uint64_t", "uint64_t", command});
        EXPECT_EQ(good.out, "analyzer<unsigned long,unsigned long>\n");
        EXPECT_EQ(good.status, 0);
        // Two uint32_t make an 8-byte pair and so expect N 254, while the file was written with
        // 168.
        run_result wrong = run_treelens({path, "uint32_t", "uint32_t", command});
        EXPECT_EQ(wrong.out, "analyzer<unsigned int,unsigned int>\n"
                             "Exception exception_btree_block_index_size_mismatch, expected 254, actual is 168\n");
        EXPECT_EQ(wrong.status, 1);
    }
    // One comparison covers the four runs above.
    EXPECT_EQ(tree_of(work.path()), before);
}

} // namespace
} // namespace trel::treelens_test
