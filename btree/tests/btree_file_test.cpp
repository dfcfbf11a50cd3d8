// The tree's file: header words and figures, write-back and eviction order,
// damaged files, write errors, read-only use, padding, the cache and the
// layouts of the index-file analyser's trees.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <functional>
#include <random>
#include <set>
#include <memory>
#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "btree/tests/btree_test_support.h"
#include "testing/temp_dir.h"

namespace trel::btree_test {
namespace {

// Checks what the tree leaves in its file: a test writes through one tree, reads or patches the
// raw bytes, and often opens the result through a second tree. Block n starts one 4096-byte page
// further on than n pages, because the header fills the first page: block 0 is at 4096, block 2 at
// 12288. Header words 0 and 8 run through many of the tests: they differ while blocks are going
// out and become equal when a write-back completes. Apart from start_afresh() and resize_cache(),
// which write on their own, swapout_all() must run before the file holds the whole tree.
constexpr std::size_t block_at(std::uint64_t n) { return (n + 1) * 4096; }

// Gives each test its own temporary directory, so files patched or damaged by one test are never
// seen by another.
class BtreeFile : public ::testing::Test {
protected:
    // Must stay declared before path, whose initialiser reads it; members are initialised in order
    // of declaration.
    trel::testkit::temp_dir tmp;
    std::string path = tmp / "t.fix";

    // A written-back int tree of keys 1..254: leaves 0, 1 and 3 under root 2.
    std::string three_leaf_file() {
        {
            // The inner scope destroys the tree and closes the file before the bytes are read
            // back, so callers can overwrite the file without a live tree on it.
            unbuffered_file f{filepath(path)};
            int_tree t(f, 1000, {}, {}, [] {});
            // Ascending keys with at most 168 pairs to a block give four blocks in all, so the
            // file is 5 * 4096 = 20480 bytes with its header. The damage tests patch blocks by
            // number and depend on this exact shape; another key count or order could move the
            // root away from block 2.
            for (int k = 1; k <= 254; ++k)
                t.insert({k, obj_id(static_cast<std::uint64_t>(k))});
            t.swapout_all();
        }
        return file_bytes(path);
    }
};

// Offsets inside a tree block of the int tree.
constexpr std::size_t count_at = 8;
// Follows a 16-byte block head and 168 pairs of 16 bytes, so it is 2704. The 169 child numbers of
// 8 bytes each then end at 4056, the int tree's record_bytes.
constexpr std::size_t children_at = 16 + 168 * 16;

// Opening an empty file makes a root in memory, already counted as one block and one cache entry,
// while the file stays at 0 bytes. The write-back then puts out the header page and block 0, which
// makes 8192 bytes.
TEST_F(BtreeFile, EmptyFileOpensAsEmptyTreeAndIsWrittenOnlyByTheFirstWriteBack) {
    unbuffered_file f{filepath(path)};
    int_tree t(f, 1000, {}, {}, [] {});
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.block_count(), 1u);
    EXPECT_EQ(t.root_block(), 0u);
    EXPECT_TRUE(t.header_consistent());
    EXPECT_EQ(t.cache_used(), 1u);
    EXPECT_EQ(file_bytes(path).size(), 0u);
    t.swapout_all();
    std::string bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 8192u);
    const std::uint64_t words[] = {1, 1, 1, 0, 1, 0, 4096, 168};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(word_at(bytes, i * 8), words[i]) << "header word " << i;
    EXPECT_EQ(word_at(bytes, 64), btree_checks::mark) << "the checks follow the figures";
    // The checks take bytes 64 to 95. Searching from 96 must run through to 4096, where the root's
    // parent word is the first byte that is not zero; a stray byte in the header page would give a
    // smaller position.
    EXPECT_EQ(bytes.find_first_not_of('\0', 96), block_at(0)) << "header padding is zero";
    EXPECT_EQ(word_at(bytes, block_at(0)), int_tree::no_block);
}

TEST_F(BtreeFile, HeaderWordsDecideConsistencyAndTheWriteBackMakesThemEqual) {
    struct row {
        std::uint64_t begin, end;
        bool consistent;
    };
    // The counter is taken from the begin word even when the two words disagree. So 9 and 8 open
    // as inconsistent with counter 9, and the write-back stores 10 in both, just as 7 and 7 become
    // 8 and 8.
    for (row r : {row{7, 7, true}, row{9, 8, false}}) {
        SCOPED_TRACE(r.begin);
        std::string bytes = three_leaf_file();
        put_word(bytes, 0, r.begin);
        put_word(bytes, 8, r.end);
        write_file(path, bytes);
        unbuffered_file f{filepath(path)};
        int_tree t(f, 1000, {}, {}, [] {});
        EXPECT_EQ(t.header_consistent(), r.consistent);
        EXPECT_EQ(t.tx_counter(), r.begin);
        t.swapout_all();
        bytes = file_bytes(path);
        EXPECT_EQ(word_at(bytes, 0), r.begin + 1);
        EXPECT_EQ(word_at(bytes, 8), r.begin + 1);
    }
}

TEST_F(BtreeFile, EvictionLeavesTheFileInProgressUntilTheNextWriteBack) {
    unbuffered_file f{filepath(path)};
    // 20000 pairs need at least 120 blocks of 168, far more than the 32 the cache holds, so
    // inserting has to evict changed blocks to the file. The write-back just below first gives the
    // file equal header words, so a later difference comes from the evictions alone.
    int_tree t(f, 32, {}, {}, [] {});
    t.swapout_all();
    std::mt19937 rng(5);
    for (int i = 0; i < 20000; ++i)
        t.insert({static_cast<int>(rng()), obj_id(1)});
    std::string bytes = file_bytes(path);
    EXPECT_GT(word_at(bytes, 0), word_at(bytes, 8));
    {
        // Opened read-only while the first tree is still at work, so that looking at the
        // unfinished file cannot alter it.
        unbuffered_file g{filepath(path)};
        int_tree reader(g, 1000, {}, {}, [] {}, btree_access::read_only);
        EXPECT_FALSE(reader.header_consistent());
    }
    t.swapout_all();
    bytes = file_bytes(path);
    EXPECT_EQ(word_at(bytes, 0), word_at(bytes, 8));
    EXPECT_EQ(word_at(bytes, 0), t.tx_counter());

    unbuffered_file g{filepath(path)};
    int_tree back(g, 1000, {}, {}, [] {});
    EXPECT_TRUE(back.header_consistent());
    EXPECT_EQ(back.size(), 20000u);
    EXPECT_EQ(check_structure(back), "");
}

// Every pair layout written back and opened again gives the same pairs.
TEST_F(BtreeFile, EveryKeyTypeRoundTripsThroughItsFile) {
    int files = 0;
    // The tag is a null pointer that is never read; it just carries the tree type into the lambda.
    // Each call takes a new file name from the counter, so layouts never share a file.
    auto round_trip = [&](auto* tag, auto make_key) {
        using Tree = std::remove_pointer_t<decltype(tag)>;
        std::string p = tmp / fmt::format("{}.fix", ++files);
        std::vector<typename Tree::value_type> written;
        {
            unbuffered_file f{filepath(p)};
            Tree t(f, 32, {}, {}, [] {});
            // 701 is prime and does not divide 7919, so the 700 values of i * 7919 % 701 are all
            // different and arrive shuffled: 0, 208, 416, 624, 131 and so on. Inserts therefore
            // land all over the tree instead of at its right edge. For the char tree these values
            // wrap into 256 keys, which adds duplicates.
            for (std::uint64_t i = 0; i < 700; ++i)
                t.insert({make_key(i * 7919 % 701), obj_id(i)});
            t.swapout_all();
            // Taken from the tree in its own order, so the comparison below also requires pairs
            // with equal keys to come back in the order they had before.
            written = all_pairs(t);
        }
        unbuffered_file f{filepath(p)};
        Tree back(f, 32, {}, {}, [] {}, btree_access::read_only);
        EXPECT_EQ(check_structure(back), "");
        auto read = all_pairs(back);
        ASSERT_EQ(read.size(), written.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            ASSERT_TRUE(read[i].first == written[i].first && read[i].second == written[i].second) << i;
    };
    round_trip(static_cast<int_tree*>(nullptr), [](std::uint64_t i) { return static_cast<int>(i) - 300; });
    round_trip(static_cast<char_tree*>(nullptr), [](std::uint64_t i) { return static_cast<char>(i); });
    round_trip(static_cast<double_tree*>(nullptr), [](std::uint64_t i) { return i / 7.0; });
    // The shift puts the varying bits at the top of the id: the largest value, 700, is below 2^10,
    // so it stays below 2^60 and nothing is lost.
    round_trip(static_cast<id_tree*>(nullptr), [](std::uint64_t i) { return obj_id(i << 50); });
    round_trip(static_cast<ldouble_tree*>(nullptr), [](std::uint64_t i) { return i / 3.0L; });
    round_trip(static_cast<string_tree*>(nullptr),
               [](std::uint64_t i) { return str_key(fmt::format("key {:>5} of the test", i)); });
}

TEST_F(BtreeFile, AStaleRootBlockLeadsUpToTheRealRoot) {
    std::string bytes = three_leaf_file();
    put_word(bytes, 40, 3); // a leaf
    write_file(path, bytes);
    unbuffered_file f{filepath(path)};
    int_tree t(f, 1000, {}, {}, [] {}, btree_access::read_only);
    EXPECT_EQ(t.root_block(), 3u); // the figure as stored
    // Block 3 names block 2 as its parent, and following that link finds the real root. The stored
    // figure is left as it was, so root_block() and root()->block differ here, and a walk from
    // root() still meets all 254 pairs.
    EXPECT_EQ(t.root()->block, 2u);
    EXPECT_EQ(all_pairs(t).size(), 254u);
}

// Files that cannot be opened or read as a tree, each with its exact error.
TEST_F(BtreeFile, DamagedFiles) {
    // The kinds exist because the error types are related: a damaged file is also an invalid read
    // position, so catching by base type could not tell the two apart.
    enum class error { size_mismatch, index_size_mismatch, read_position, damaged };
    struct row {
        const char* name;
        std::function<void(std::string&)> edit;
        error kind;
        std::string text; // "{}" stands for the file's path
    };
    // A hand-made file of two inner blocks whose parent links loop.
    auto loop = [](std::string& b) {
        // Three pages: the header and blocks 0 and 1, with zero pair counts. Each block names the
        // other as both parent and first child, so parent and child links agree with each other
        // and the fault shows just in the walk upwards, which goes 0, 1, 0 without reaching a
        // root.
        b.assign(block_at(2), '\0');
        put_word(b, 32, 2); // block count
        put_word(b, 40, 0); // root block
        put_word(b, 48, 4096);
        put_word(b, 56, 168);
        for (std::uint64_t n : {0, 1}) {
            put_word(b, block_at(n), 1 - n); // parent: the other block
            for (std::size_t c = 0; c <= 168; ++c)
                put_word(b, block_at(n) + children_at + 8 * c, c == 0 ? 1 - n : int_tree::no_block);
        }
    };
    // Each edit starts from the same sound file and breaks one thing, so the expected message
    // belongs to that edit. An empty text is compared like the others: those errors must return an
    // empty what(). Cutting the header to 20 bytes leaves the block count unread as 0, which is
    // why even block 0 is then out of range.
    const row rows[] = {
        {"block size 8192", [](std::string& b) { put_word(b, 48, 8192); }, error::size_mismatch, ""},
        {"pairs per block of the string key", [](std::string& b) { put_word(b, 56, 126); },
         error::index_size_mismatch, "exception_btree_block_index_size_mismatch, expected 168, actual is 126"},
        {"file cut inside the root block", [](std::string& b) { b.resize(block_at(2) + 100); },
         error::read_position, ""},
        {"header shorter than its figures", [](std::string& b) { b.resize(20); }, error::damaged,
         "damaged index file '{}': block 0 is beyond the block count 0"},
        {"root block beyond the block count", [](std::string& b) { put_word(b, 40, 9); }, error::damaged,
         "damaged index file '{}': block 9 is beyond the block count 4"},
        {"block count beyond any file", [](std::string& b) { put_word(b, 32, ~0ull >> 1); }, error::damaged,
         "damaged index file '{}': the block count 9223372036854775807 is beyond any file"},
        {"a leaf count beyond N", [](std::string& b) { put_word(b, block_at(0) + count_at, 169); },
         error::damaged, "damaged index file '{}': block 0 holds 169 pairs, more than 168"},
        {"a root count of all ones",
         [](std::string& b) { put_word(b, block_at(2) + count_at, ~0ull); }, error::damaged,
         "damaged index file '{}': block 2 holds 18446744073709551615 pairs, more than 168"},
        {"a child beyond the block count",
         [](std::string& b) { put_word(b, block_at(2) + children_at + 8, 77); }, error::damaged,
         "damaged index file '{}': block 2 names child 77, beyond the block count 4"},
        {"a child named twice",
         [](std::string& b) { put_word(b, block_at(2) + children_at + 8, 0); }, error::damaged,
         "damaged index file '{}': block 2 names child 0 twice"},
        {"a child that names another parent", [](std::string& b) { put_word(b, block_at(0), 1); },
         error::damaged, "damaged index file '{}': block 0 is a child of block 2 but names parent 1"},
        {"a block that is its own parent", [](std::string& b) { put_word(b, block_at(2), 2); },
         error::damaged, "damaged index file '{}': block 2 names itself as its parent"},
        {"a parent beyond the block count", [](std::string& b) { put_word(b, block_at(2), 4); },
         error::damaged, "damaged index file '{}': block 2 names parent 4, beyond the block count 4"},
        {"a stale root whose parent does not list it",
         [](std::string& b) {
             // The root figure names block 0, whose parent word still says 2, while block 2 is
             // rewritten to one pair with children 1 and 3. The climb from block 0 therefore
             // reaches a parent that does not list it. The count must drop to 1 to match the two
             // children left.
             put_word(b, 40, 0);
             put_word(b, block_at(2) + count_at, 1);
             put_word(b, block_at(2) + children_at, 1);
             put_word(b, block_at(2) + children_at + 8, 3);
         },
         error::damaged, "damaged index file '{}': block 0 is not a child of its parent 2"},
        {"parent links that loop", loop, error::damaged,
         "damaged index file '{}': the parent links from block 0 form a loop"},
    };
    const std::string base = three_leaf_file();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string bytes = base;
        r.edit(bytes);
        write_file(path, bytes);
        unbuffered_file f{filepath(path)};
        try {
            int_tree t(f, 1000, {}, {}, [] {}, btree_access::read_only);
            // Opening alone need not read every block, so damage in a leaf may come to light
            // during this walk. Both steps share the try block for that reason.
            auto pairs = all_pairs(t); // reaches every block
            ADD_FAILURE() << "opened and read " << pairs.size() << " pairs";
        } catch (const exception& e) {
            switch (r.kind) {
            case error::size_mismatch:
                EXPECT_NE(dynamic_cast<const exception_btree_block_size_mismatch*>(&e), nullptr);
                break;
            case error::index_size_mismatch:
                EXPECT_NE(dynamic_cast<const exception_btree_block_index_size_mismatch*>(&e), nullptr);
                break;
            case error::read_position:
                EXPECT_NE(dynamic_cast<const exception_btree_invalid_read_position*>(&e), nullptr);
                // Since exception_btree_damaged derives from this error, the first check would
                // pass for it too; a file that is too short must raise the plain type.
                EXPECT_EQ(dynamic_cast<const exception_btree_damaged*>(&e), nullptr);
                break;
            case error::damaged:
                EXPECT_NE(dynamic_cast<const exception_btree_damaged*>(&e), nullptr);
                EXPECT_NE(dynamic_cast<const exception_btree_invalid_read_position*>(&e), nullptr);
                break;
            }
            std::string expected = r.text;
            if (auto at = expected.find("{}"); at != std::string::npos)
                expected.replace(at, 2, path);
            EXPECT_EQ(std::string(e.what()), expected);
        }
        // Runs after the error as well, so a tree that fails to open is also held to leaving the
        // bytes as they were.
        EXPECT_EQ(file_bytes(path), bytes) << "a read-only tree wrote to its file";
    }
}

TEST_F(BtreeFile, AStringTreeRefusesAFileOfSixteenBytePairs) {
    three_leaf_file();
    unbuffered_file f{filepath(path)};
    // This constructor does not yet compare the file with the layout; init_root() does, so it is
    // the call placed in the try block.
    string_tree t(f, [] {});
    try {
        t.init_root();
        FAIL() << "opened";
    } catch (const exception_btree_block_index_size_mismatch& e) {
        EXPECT_STREQ(e.what(), "exception_btree_block_index_size_mismatch, expected 126, actual is 168");
    }
}

TEST_F(BtreeFile, StartingAfreshKeepsTheFileLengthAndLeavesOneEmptyRoot) {
    std::size_t length = three_leaf_file().size();
    unbuffered_file f{filepath(path)};
    int_tree t(f, 1000, {}, {}, [] {});
    // Writes the new state at once: the bytes are read below without a write-back. The header
    // counter begins again at 1 in both words and the block count falls to 1, while the file keeps
    // its 20480 bytes. The reopened tree must go by the count and not by the length, or old leaves
    // would come back.
    t.start_afresh();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.block_count(), 1u);
    EXPECT_EQ(t.root_block(), 0u);
    EXPECT_EQ(t.begin(), t.end());
    std::string bytes = file_bytes(path);
    EXPECT_EQ(bytes.size(), length);
    EXPECT_EQ(word_at(bytes, 0), 1u);
    EXPECT_EQ(word_at(bytes, 8), 1u);
    EXPECT_EQ(word_at(bytes, 24), 0u);
    EXPECT_EQ(word_at(bytes, 32), 1u);
    EXPECT_EQ(word_at(bytes, block_at(0)), int_tree::no_block);
    EXPECT_EQ(word_at(bytes, block_at(0) + count_at), 0u);
    t.insert({5, obj_id(5)});
    t.swapout_all();
    unbuffered_file g{filepath(path)};
    int_tree back(g, 1000, {}, {}, [] {});
    EXPECT_EQ(all_pairs(back), (std::vector<int_tree::value_type>{{5, obj_id(5)}}));
}

TEST_F(BtreeFile, ResizingTheCacheWritesBackAndKeepsThePairs) {
    unbuffered_file f{filepath(path)};
    int_tree t(f, 1000, {}, {}, [] {});
    for (int k = 0; k < 5000; ++k)
        t.insert({k, obj_id(1)});
    // The changed blocks have to reach the file before the old cache is dropped; afterwards a
    // single block is cached and both header words agree. Reading all pairs then loads blocks
    // again within the new limit. A request for 3 is raised to min_cache_capacity.
    t.resize_cache(40);
    EXPECT_EQ(t.cache_capacity(), 40u);
    EXPECT_EQ(t.cache_used(), 1u);
    EXPECT_EQ(t.size(), 5000u);
    std::string bytes = file_bytes(path);
    EXPECT_EQ(word_at(bytes, 0), word_at(bytes, 8));
    EXPECT_EQ(all_pairs(t).size(), 5000u);
    EXPECT_LE(t.cache_used(), 40u);
    t.resize_cache(3);
    EXPECT_EQ(t.cache_capacity(), int_tree::min_cache_capacity);
    EXPECT_EQ(check_structure(t), "");
}

TEST_F(BtreeFile, WriteErrorsAreReported) {
    // On Linux every write to this device fails for lack of space. With room for 1000 blocks the
    // insert stays in memory, so the error appears in swapout_all(), and offset 0 shows that the
    // header is the first thing written.
    unbuffered_file f{filepath("/dev/full")};
    int_tree t(f, 1000, {}, {}, [] {});
    t.insert({1, obj_id(1)});
    try {
        t.swapout_all();
        FAIL() << "write-back to a full device succeeded";
    } catch (const exception_btree_write_failed& e) {
        EXPECT_STREQ(e.what(), "cannot write index file '/dev/full' at offset 0: No space left on device");
    }
}

// A write-back that fails part way never writes tx_end: the file does not
// read as consistent, whatever blocks reached it.
TEST_F(BtreeFile, AWriteBackThatFailsLeavesTheFileInProgress) {
    three_leaf_file();
    unbuffered_file f{filepath(path)};
    int_tree t(f, 1000, {}, {}, [] {});
    for (int k = 1000; k < 3000; ++k)
        t.insert({k, obj_id(1)});
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // The limit is 28672 bytes, above the present 20480. The 2254 pairs need at least 14 blocks,
    // or 61440 bytes with the header, so the write-back is sure to cross it after some writes have
    // already succeeded.
    small.rlim_cur = block_at(6);
    // The default action for this signal ends the process. Ignored, it lets the write fail with
    // "File too large", which the tree can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        t.swapout_all();
    } catch (const exception_btree_write_failed& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the handler belong to the whole process, so both are put back before the
    // checks, which could end the test early or write files of their own.
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(threw);
    std::string bytes = file_bytes(path);
    EXPECT_NE(word_at(bytes, 0), word_at(bytes, 8));
    unbuffered_file g{filepath(path)};
    int_tree back(g, 1000, {}, {}, [] {}, btree_access::read_only);
    EXPECT_FALSE(back.header_consistent());
}

// The checks of the header follow every way the tree writes (write-backs,
// evictions of a small cache, a bottom-up build, starting afresh, a new
// cache size): after each write-back a reader of the file finds its
// binding, and verify_file() finds every block matching the sum of digests
// and the pairs those of a model. Then any byte the checks cover, changed,
// is found out. The steps come from a printed seed.
TEST_F(BtreeFile, TheChecksFollowEveryWriteAndFindEveryChangedByte) {
    const char* given = std::getenv("TREL_BTREE_CHECKS_SEED");
    // A fresh run draws a seed from 1 to 100000; setting the variable replays the same steps,
    // since every later choice comes from this one generator.
    const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device{}() % 100000 + 1;
    std::cout << "checks seed " << seed << " (TREL_BTREE_CHECKS_SEED=" << seed << " repeats it)\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 r(seed);
    std::multiset<std::pair<int, std::uint64_t>> model;
    unbuffered_file f{filepath(path)};
    // Held by pointer so the tree can be destroyed before its file is overwritten byte by byte
    // further down. The 32-block cache makes larger steps evict.
    auto t = std::make_unique<int_tree>(f, 32, cmpkv<int>{}, cmpk<int>{}, [] {});
    t->binding(0x5eed0000 + seed);
    // Opens the file anew each time, so what it compares went through the file and not through the
    // cache of the tree being tested. Both sides are multisets because the same key and id may be
    // inserted more than once.
    const auto reread = [&](const char* after) {
        SCOPED_TRACE(after);
        unbuffered_file g{filepath(path)};
        int_tree back(g, 1000, {}, {}, [] {});
        EXPECT_TRUE(back.checked_form());
        EXPECT_TRUE(back.header_intact());
        EXPECT_EQ(back.file_binding(), 0x5eed0000 + seed);
        EXPECT_NO_THROW(back.verify_file());
        std::multiset<std::pair<int, std::uint64_t>> got;
        for (auto it = back.begin(); it != back.end(); ++it)
            got.emplace(it->first, it->second.value());
        EXPECT_EQ(got, model);
    };
    for (int step = 0; step < 40; ++step) {
        switch (r() % 8) {
        case 0: {
            t->start_afresh();
            model.clear();
            break;
        }
        case 1: {
            t->resize_cache(32 + r() % 200);
            break;
        }
        case 2: {
            // The bottom-up build is tried just on an empty tree, as at the start or after step
            // kind 0; otherwise this step changes nothing and goes on to the write-back.
            if (!model.empty())
                break;
            const std::uint64_t n = 1 + r() % 3000;
            std::vector<int_tree::value_type> sorted;
            for (std::uint64_t i = 0; i < n; ++i)
                sorted.emplace_back(int(r() % 5000), obj_id(r() % 100000));
            std::sort(sorted.begin(), sorted.end(), cmpkv<int>{});
            std::size_t next = 0;
            // The tree asks for k pairs at a time, and next remembers how far earlier calls got.
            // The pairs must come in cmpkv order, hence the sort above.
            t->build_sorted(n, [&](int_tree::value_type* out, std::uint64_t k) {
                for (std::uint64_t i = 0; i < k; ++i)
                    out[i] = sorted[next++];
            });
            for (const auto& p : sorted)
                model.emplace(p.first, p.second.value());
            break;
        }
        default: {
            // Up to 1999 changes, about a third of them erases once there is something to erase.
            // Erasing through the iterator drops one copy from the model, so the tree too must
            // remove a single copy of a repeated pair.
            for (int i = 0, n = int(r() % 2000); i < n; ++i) {
                if (!model.empty() && r() % 3 == 0) {
                    auto it = model.begin();
                    std::advance(it, std::ptrdiff_t(r() % model.size()));
                    ASSERT_TRUE(t->erase({it->first, obj_id(it->second)}));
                    model.erase(it);
                } else {
                    const int k = int(r() % 5000);
                    const std::uint64_t id = r() % 100000;
                    t->insert({k, obj_id(id)});
                    model.emplace(k, id);
                }
            }
            break;
        }
        }
        t->swapout_all();
        reread(fmt::format("step {}", step).c_str());
        // Stops at the first bad step, because tree and model would differ from then on and bury
        // the cause under later failures.
        if (HasFailure())
            return;
    }
    t.reset();
    // Any byte the checks cover, changed, is found out: the header's figures
    // and checks, and every byte of a block's record below the count.
    const std::string whole = file_bytes(path);
    const std::uint64_t blocks = word_at(whole, 32);
    constexpr std::size_t record = int_tree::record_data_bytes;
    for (int k = 0; k < 200; ++k) {
        std::string bytes = whole;
        const std::uint64_t b = r() % (blocks + 1);
        // The extra value b == blocks stands for the header, where bytes 16 to 95 are tried. The
        // two counter words in bytes 0 to 15 are left out, as are the padding after the checks and
        // the bytes of a block past its record.
        const std::size_t at = b == blocks ? 16 + r() % 80 : block_at(b) + r() % record;
        // The mask runs from 1 to 255 and is never 0, so the byte really changes.
        bytes[at] = char(bytes[at] ^ char(1 + r() % 255));
        write_file(path, bytes);
        unbuffered_file g{filepath(path)};
        bool found = false;
        try {
            int_tree back(g, 1000, {}, {}, [] {}, btree_access::read_only);
            // A file without the mark of the checks is one no checks vouch
            // for: its owner does not use it.
            found = !back.checked_form() || !back.header_intact();
            // Called even if the header has already given the change away; an error from here or
            // from the constructor also counts as finding it.
            back.verify_file();
        } catch (const std::exception&) {
            found = true;
        }
        EXPECT_TRUE(found) << "byte " << at << " of " << bytes.size() << " changed, not found out";
    }
    write_file(path, whole);
}

TEST_F(BtreeFile, AReadOnlyTreeNeverWrites) {
    std::string before = three_leaf_file();
    unbuffered_file f{filepath(path)};
    int_tree t(f, 32, {}, {}, [] {}, btree_access::read_only);
    const std::string refused = "index file '" + path + "' is open read-only";
    // Erasing a pair that exists and inserting one that does are both here: the refusal depends on
    // the access mode, not on whether the change would have an effect.
    std::vector<std::function<void()>> changes = {
        [&] { t.insert({1, obj_id(1)}); },
        [&] { t.erase({1, obj_id(1)}); },
        [&] { t.swapout_all(); },
        [&] { t.start_afresh(); },
        [&] { t.newchild(); },
    };
    for (auto& change : changes) {
        try {
            change();
            ADD_FAILURE() << "a change was made";
        } catch (const exception_btree_read_only& e) {
            EXPECT_EQ(e.what(), refused);
        }
    }
    EXPECT_EQ(all_pairs(t).size(), 254u);
    // Resizing is allowed on a read-only tree, since it has no changed blocks to write; the lookup
    // afterwards shows that blocks are read in again.
    t.resize_cache(32);
    EXPECT_EQ(t.lower_bound(100)->first, 100);
    EXPECT_EQ(file_bytes(path), before);

    std::string empty_path = tmp / "empty.fix";
    unbuffered_file e{filepath(empty_path)};
    int_tree empty(e, 1000, {}, {}, [] {}, btree_access::read_only);
    EXPECT_EQ(empty.block_count(), 1u);
    EXPECT_EQ(empty.begin(), empty.end());
    empty.resize_cache(50);
    EXPECT_EQ(file_bytes(empty_path).size(), 0u);
}

// Pairs built on a stack full of garbage: the file holds zeros in every
// padding byte, and the same changes make the same file.
TEST_F(BtreeFile, PaddingIsWrittenAsZeros) {
    // Copies just the value bytes of the key over memory filled with 0xab: 10 of the 16 bytes of
    // an x86-64 long double, or the single byte of a char. The padding between key and id, and
    // after the id, is left as garbage.
    auto dirty_pair = [](auto key, std::uint64_t id) {
        using pair = std::pair<decltype(key), obj_id>;
        alignas(pair) unsigned char raw[sizeof(pair)];
        std::memset(raw, 0xab, sizeof(raw));
        auto* p = reinterpret_cast<pair*>(raw);
        std::memcpy(&p->first, &key, sizeof(key) < 10 ? sizeof(key) : 10);
        std::memcpy(static_cast<void*>(&p->second), &id, 8);
        return *p;
    };
    auto build = [&](const std::string& name) {
        std::string p = tmp / name;
        {
            unbuffered_file f{filepath(p)};
            ldouble_tree t(f, 1000, {}, {}, [] {});
            for (int i = 0; i < 500; ++i)
                t.insert(dirty_pair(static_cast<long double>(i % 97) / 3, static_cast<std::uint64_t>(i)));
            // Erasing moves pairs and leaves unused slots behind, and the loops below look at all
            // 100 slots of a block, so those leftovers are held to zero padding too.
            for (int i = 0; i < 500; i += 7)
                t.erase({static_cast<long double>(i % 97) / 3, obj_id(static_cast<std::uint64_t>(i))});
            t.swapout_all();
        }
        return file_bytes(p);
    };
    std::string a = build("a.fix"), b = build("b.fix");
    EXPECT_EQ(a, b);
    ASSERT_GE(a.size(), block_at(1));
    std::size_t blocks = a.size() / 4096 - 1;
    for (std::size_t n = 0; n < blocks; ++n) {
        for (std::size_t i = 0; i < 100; ++i) {
            // Pairs of this layout take 32 bytes: key value in 0 to 9, padding in 10 to 15, id in
            // 16 to 23 and padding in 24 to 31.
            std::size_t pair_at = block_at(n) + 16 + i * 32;
            for (std::size_t k = 10; k < 16; ++k)
                ASSERT_EQ(a[pair_at + k], '\0') << "block " << n << " pair " << i;
            for (std::size_t k = 24; k < 32; ++k)
                ASSERT_EQ(a[pair_at + k], '\0') << "block " << n << " pair " << i;
        }
        // 16 bytes of head, 100 pairs of 32 and 101 child numbers of 8 end at 4024; the rest of
        // the 4096 bytes must be zero.
        for (std::size_t k = 16 + 100 * 32 + 101 * 8; k < 4096; ++k)
            ASSERT_EQ(a[block_at(n) + k], '\0') << "block " << n << " tail";
    }

    std::string c_path = tmp / "c.fix";
    {
        unbuffered_file f{filepath(c_path)};
        char_tree t(f, 1000, {}, {}, [] {});
        for (int i = 0; i < 300; ++i)
            t.insert(dirty_pair(static_cast<char>(i), static_cast<std::uint64_t>(i)));
        t.swapout_all();
    }
    std::string c = file_bytes(c_path);
    // A char key fills one byte of its 16-byte pair and the id starts at byte 8, so bytes 1 to 7
    // are the padding. The 300 pairs exceed one block of 168, so split blocks are covered as well.
    for (std::size_t n = 0; n < c.size() / 4096 - 1; ++n)
        for (std::size_t i = 0; i < 168; ++i)
            for (std::size_t k = 1; k < 8; ++k)
                ASSERT_EQ(c[block_at(n) + 16 + i * 16 + k], '\0') << "block " << n << " pair " << i;
}

TEST_F(BtreeFile, IteratorsKeepTheirBlockCachedAndReleaseItWhenDestroyed) {
    unbuffered_file f{filepath(path)};
    int_tree t(f, 32, {}, {}, [] {});
    for (int k = 0; k < 30000; ++k)
        t.insert({k, obj_id(static_cast<std::uint64_t>(k))});
    // Many short-lived iterators: none stays registered.
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 30000; k += 97) {
            // About 930 rounds run against a cache of 32 blocks, so blocks left held by dead
            // iterators or their copies would soon exhaust it. The largest k is 29973, so the copy
            // can step forward without reaching the end.
            auto it = t.lower_bound(k);
            auto copy = it;
            ++copy;
            ASSERT_EQ(copy->first, k + 1);
        }
    // One live iterator keeps its leaf while lookups evict everything else.
    auto kept = t.lower_bound(12345);
    for (int k = 0; k < 30000; k += 50)
        ASSERT_EQ(t.lower_bound(k)->first, k);
    EXPECT_EQ(kept->first, 12345);
    ++kept;
    EXPECT_EQ(kept->first, 12346);

    // Iterators on more leaves than the cache holds exhaust it with a clear error.
    std::vector<int_tree::iterator> held;
    try {
        // A block holds at most 168 pairs, so keys 168 apart lie in different blocks. Up to 179
        // such iterators are asked for, well beyond 32, and kept still holds its own leaf besides.
        for (int k = 0; k < 30000; k += 168)
            held.push_back(t.lower_bound(k));
        FAIL() << "the cache kept " << held.size() << " iterators' blocks";
    } catch (const exception_btree_cache_exhausted& e) {
        EXPECT_STREQ(e.what(), "block cache of 32 blocks is exhausted: every block is pinned or held by an iterator");
    }
    // Dropping the iterators frees their blocks, and the next lookup must work: running out of
    // cache does not leave the tree unusable.
    held.clear();
    EXPECT_EQ(t.lower_bound(29999)->first, 29999);
}

// The trees the index-file analyser builds over plain integer pairs: block
// images of 4088, 4080, 4088 and 4056 bytes, and figures of an empty file.
TEST_F(BtreeFile, AnalyserLayouts) {
    using t8 = btree<std::uint8_t, std::uint8_t, btree_insert_op<std::uint8_t, std::uint8_t>,
                     btree_insert_op<std::uint8_t, std::uint8_t>, 4096, 406, type_traits<std::uint8_t>,
                     type_traits<std::uint8_t>>;
    using t16 = btree<std::int16_t, std::uint8_t, btree_insert_op<std::int16_t, std::uint8_t>,
                      btree_insert_op<std::int16_t, std::uint8_t>, 4096, 338, type_traits<std::int16_t>,
                      type_traits<std::uint8_t>>;
    using t32 = btree<std::uint32_t, std::int32_t, btree_insert_op<std::uint32_t, std::int32_t>,
                      btree_insert_op<std::uint32_t, std::int32_t>, 4096, 254, type_traits<std::uint32_t>,
                      type_traits<std::int32_t>>;
    using t64 = btree<std::uint8_t, std::uint64_t, btree_insert_op<std::uint8_t, std::uint64_t>,
                      btree_insert_op<std::uint8_t, std::uint64_t>, 4096, 168, type_traits<std::uint8_t>,
                      type_traits<std::uint64_t>>;
    // Each size is the 16-byte head, the pairs, and one more 8-byte child number than there are
    // pairs, rounded up for alignment. For t8 the pairs end at 16 + 406 * 2 = 828, the children
    // start at 832, and 407 * 8 brings the end to 4088.
    EXPECT_EQ(t8::record_bytes, 4088u);
    EXPECT_EQ(t16::record_bytes, 4080u);
    EXPECT_EQ(t32::record_bytes, 4088u);
    EXPECT_EQ(t64::record_bytes, 4056u);
    EXPECT_EQ(int_tree::record_bytes, 4056u);
    EXPECT_EQ(string_tree::record_bytes, 4056u);
    EXPECT_EQ(ldouble_tree::record_bytes, 4032u);

    {
        unbuffered_file f{filepath(path)};
        t8 t(f, 1000, {}, {}, [] {}, btree_access::read_only);
        EXPECT_EQ(t.size(), 0u);
        EXPECT_EQ(t.block_count(), 1u);
        EXPECT_EQ(t.root_block(), 0u);
        EXPECT_EQ(t.block_size(), 4096u);
        EXPECT_EQ(t.block_entry_count(), 406u);
    }
    EXPECT_EQ(file_bytes(path).size(), 0u);
    three_leaf_file();
    unbuffered_file f{filepath(path)};
    try {
        t8 t(f, 1000, {}, {}, [] {}, btree_access::read_only);
        FAIL() << "opened";
    } catch (const exception_btree_block_index_size_mismatch& e) {
        EXPECT_STREQ(e.what(), "exception_btree_block_index_size_mismatch, expected 406, actual is 168");
    }
    // The stored figures are the block size and the pairs per block, not the key and value types.
    // This layout also has 168 pairs of 16 bytes, so it opens the int tree's file and reports its
    // figures, where t8 with 406 is refused.
    t64 t(f, 1000, {}, {}, [] {}, btree_access::read_only);
    EXPECT_EQ(t.size(), 254u);
    EXPECT_EQ(t.block_count(), 4u);
    EXPECT_EQ(t.root_block(), 2u);
}

} // namespace
} // namespace trel::btree_test
