// treelens on paths it cannot read, files of other types, damaged files and
// wrong arguments: each prints its message, ends with a non-zero status and
// neither creates nor changes a file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/treelens/tests/treelens_support.h"

namespace trel::treelens_test {
namespace {

// Fills a child slot that has no child; leftmost_path takes it as the sign that it has reached a
// leaf.
constexpr std::uint64_t no_block = ~std::uint64_t(0);
// In a file of 16-byte pairs (N 168): a block's count follows its parent
// word (its children: children_at).
constexpr std::size_t count_at = 8;

// The header fills the first 4096 bytes, so block 0 starts at 4096 and block 2 at 12288.
std::size_t block_at(std::uint64_t block) { return (block + 1) * 4096; }

// Gives each test its own directory with two intact index files; the damaged files are copies made
// from number_bytes.
class TreelensFailures : public ::testing::Test {
protected:
    testkit::temp_dir work;
    // A three-level tree of long keys and one of text keys, as the server writes them.
    const std::string numbers = work / "numbers.fix";
    const std::string texts = work / "texts.fix";
    std::string number_bytes;

    void SetUp() override {
        // Enough ascending keys for a root, a middle level and leaves; the damage rows depend on
        // this depth and the test asserts it.
        write_server_index<long, 168>(numbers, 20000, [](std::uint64_t i) { return static_cast<long>(i); });
        // Here the block layout matters, not the depth: these text pairs take 24 bytes, and 4064 /
        // 32 = 127, made even, gives N 126.
        write_server_index<text_key, 126>(texts, 300,
                                          [](std::uint64_t i) { return text_key(fmt::format("t{}", i)); });
        number_bytes = file_bytes(numbers);
    }

    // The leftmost leaf below the root, and the blocks on the way down.
    std::vector<std::uint64_t> leftmost_path() const {
        // The word at byte 40 of the header is the root block. Each step appends the first child
        // of the last block, so the result runs from the root down to the leaf.
        std::vector<std::uint64_t> path{word_at(number_bytes, 40)};
        for (std::uint64_t c; (c = word_at(number_bytes, block_at(path.back()) + children_at)) != no_block;)
            path.push_back(c);
        return path;
    }
};

const std::string usage_line = "Usage: treelens <index file> <key type> <value type> <command>\n";

TEST_F(TreelensFailures, EachFailureIsReportedAndChangesNothing) {
    const std::vector<std::uint64_t> down = leftmost_path();
    ASSERT_EQ(down.size(), 3u);
    const std::uint64_t root = down[0], leaf = down[2];

    struct row {
        const char* what;
        std::string path;
        // Makes the file at the path, or nothing for a path that names none.
        std::function<void(const std::string&)> make;
        const char* key;
        const char* value;
        // {0} is the path.
        std::string out;
    };
    // Wraps a change to the bytes as the make of a row: it edits a fresh copy of number_bytes and
    // writes that to the path, so no row sees the damage of another. The change is captured by
    // value because the returned function outlives this call.
    auto damaged = [this](std::function<void(std::string&)> change) {
        return [this, change](const std::string& path) {
            std::string bytes = number_bytes;
            change(bytes);
            write_bytes(path, bytes);
        };
    };
    const std::string cannot_read =
        "analyzer<long,unsigned long>\nException exception_btree_invalid_read_position: a block of the tree "
        "lies beyond the end of the file or cannot be read\n";
    // Rows without the analyser line fail while the file is being opened, before an analyser is
    // constructed. The mismatch rows set N of the named types against N in the header: two
    // uint32_t make an 8-byte pair, so 4064 / 16 = 254 is expected where the file has 168.
    const std::vector<row> rows = {
        {"missing file", work / "missing.fix", nullptr, "int64_t", "uint64_t",
         "Exception cannot open '{0}': No such file or directory\n"},
        {"missing directory", work / "no/such/x.fix", nullptr, "int64_t", "uint64_t",
         "Exception cannot open '{0}': No such file or directory\n"},
        {"a directory", work / "dir",
         [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, "int64_t", "uint64_t",
         "Exception cannot open '{0}': Is a directory\n"},
        {"below a file", numbers + "/x.fix", nullptr, "int64_t", "uint64_t",
         "Exception cannot open '{0}': Not a directory\n"},
        {"keys and values too small", numbers, nullptr, "uint32_t", "uint32_t",
         "analyzer<unsigned int,unsigned int>\n"
         "Exception exception_btree_block_index_size_mismatch, expected 254, actual is 168\n"},
        {"text keys read as numbers", texts, nullptr, "uint64_t", "uint64_t",
         "analyzer<unsigned long,unsigned long>\n"
         "Exception exception_btree_block_index_size_mismatch, expected 168, actual is 126\n"},
        {"numbers read as text keys", numbers, nullptr, "string", "uint64_t",
         "analyzer<FIxString<std::string,16,char>,unsigned long>\n"
         "Exception exception_btree_block_index_size_mismatch, expected 126, actual is 168\n"},
        {"block size", work / "block-size.fix", damaged([](std::string& b) { put_word(b, 48, 8192); }),
         "int64_t", "uint64_t",
         "analyzer<long,unsigned long>\n"
         "Exception exception_btree_block_size_mismatch, expected 4096, actual is 8192\n"},
        {"root block cut short", work / "cut.fix",
         damaged([root](std::string& b) { b.resize(block_at(root) + 100); }), "int64_t", "uint64_t",
         cannot_read},
        {"header only", work / "header.fix", damaged([](std::string& b) { b.resize(4096); }), "int64_t",
         "uint64_t", cannot_read},
        {"shorter than the header", work / "short.fix", damaged([](std::string& b) { b.resize(20); }),
         "int64_t", "uint64_t",
         "analyzer<long,unsigned long>\n"
         "Exception damaged index file '{0}': block 0 is beyond the block count 0\n"},
        {"parent loop", work / "loop.fix",
         damaged([root, leaf](std::string& b) {
             // Makes the climb to the real root start at a leaf, from where the parent words lead
             // to the middle block and on to the root.
             put_word(b, 40, leaf);
             // The first word of a block is its parent, so the root now points back to the leaf:
             // leaf, middle, root, leaf, without an end.
             put_word(b, block_at(root), leaf);
         }),
         "int64_t", "uint64_t",
         fmt::format("analyzer<long,unsigned long>\n"
                     "Exception damaged index file '{{0}}': the parent links from block {} form a loop\n",
                     leaf)},
        {"count beyond the block", work / "count.fix",
         damaged([root](std::string& b) { put_word(b, block_at(root) + count_at, 5000); }), "int64_t",
         "uint64_t",
         fmt::format("analyzer<long,unsigned long>\n"
                     "Exception damaged index file '{{0}}': block {} holds 5000 pairs, more than 168\n",
                     root)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.make)
            r.make(r.path);
        // Taken after make has run, as is the snapshot below, so that a file the row itself
        // creates belongs to the starting state and does not count as a change.
        const bool existed = filepath(r.path).exists();
        const auto before = tree_of(work.path());
        run_result result = run_treelens({r.path, r.key, r.value, "info"});
        // This is the second formatting pass: rows built with fmt::format write {{0}}, which the
        // first pass turns into {0}, and the path goes in here.
        EXPECT_EQ(result.out, fmt::format(fmt::runtime(r.out), r.path));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(tree_of(work.path()), before);
        EXPECT_EQ(filepath(r.path).exists(), existed);
    }
}

// A file its user may not read; root reads it all the same.
TEST_F(TreelensFailures, UnreadableFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads files of any mode; the directory rows of "
                        "EachFailureIsReportedAndChangesNothing fail for root too";
    ASSERT_EQ(::chmod(numbers.c_str(), 0), 0);
    // Has to follow the chmod because tree_of reads file contents: at mode 0 the bytes of numbers
    // come back empty and are hashed as such, while size and mtime still come from stat. An
    // earlier snapshot would hold another hash and not match the one after the run.
    const auto before = tree_of(work.path());
    run_result r = run_treelens({numbers, "int64_t", "uint64_t", "info"});
    EXPECT_EQ(r.out, fmt::format("Exception cannot open '{}': Permission denied\n", numbers));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(tree_of(work.path()), before);
    ::chmod(numbers.c_str(), 0600);
}

TEST_F(TreelensFailures, WrongArgumentsPrintTheUsage) {
    const std::string missing = work / "missing.fix";
    struct row {
        const char* what;
        std::vector<std::string> args;
        std::string first_lines; // before the usage
    };
    // Rows that name the missing file still expect the usage, so the arguments must be judged
    // before the file is opened. The unknown command expects no analyser line, so it must be
    // rejected before the tree is opened.
    const row rows[] = {
        {"no arguments", {}, ""},
        {"only a path that names no file", {missing}, ""},
        {"no command", {numbers, "int64_t", "uint64_t"}, ""},
        {"unknown key type", {missing, "uint128_t", "uint64_t", "info"},
         "Cannot create btree<uint128_t,uint64_t>, check data types.\n"},
        {"type name in capitals", {numbers, "int64_t", "UINT8_T", "info"},
         "Cannot create btree<int64_t,UINT8_T>, check data types.\n"},
        {"text as value type", {texts, "uint64_t", "string", "info"},
         "Cannot create btree<uint64_t,string>, check data types.\n"},
        {"unknown command", {numbers, "int64_t", "uint64_t", "dump"}, "Unknown command 'dump'.\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto before = tree_of(work.path());
        run_result result = run_treelens(r.args);
        // Compares just the start, as more help follows the usage line. If the output is shorter,
        // substr returns what there is and the comparison fails without an exception.
        EXPECT_EQ(result.out.substr(0, r.first_lines.size() + usage_line.size()), r.first_lines + usage_line);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(tree_of(work.path()), before);
        EXPECT_FALSE(filepath(missing).exists());
    }
}

// The help says which key types only the key can be: the text keys and the
// long double keys the server writes index files for.
TEST_F(TreelensFailures, UsageNamesTheKeyOnlyTypes) {
    const std::string out = run_treelens({}).out;
    // Both searches below start at this heading, so a mention higher up in the help does not
    // satisfy them.
    const auto key_only = out.find("Key types only");
    ASSERT_NE(key_only, std::string::npos) << out;
    EXPECT_NE(out.find("string (the 16-character keys of text fields)", key_only), std::string::npos) << out;
    EXPECT_NE(out.find("\"long double\"", key_only), std::string::npos) << out;
}

} // namespace
} // namespace trel::treelens_test
