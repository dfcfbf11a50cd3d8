// The file of a field-index set: creation, the decision whether a file can
// be trusted when it is loaded, flush, clear, write-back at the end, the
// checks of the folder and the file, and failed writes.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include "btree/tests/btree_test_support.h"
#include "index/tests/fix_test_support.h"

namespace fixtest {
namespace fix_file_test {

using namespace trel;
using btree_test::file_bytes;
using btree_test::put_word;
using btree_test::word_at;
using btree_test::write_file;

std::uintmax_t file_size(const std::string& path) { return std::filesystem::file_size(path); }

struct words {
    std::uint64_t begin;
    std::uint64_t end;
    bool operator==(const words&) const = default;
};
words words_of(const std::string& path)
{
    const std::string bytes = file_bytes(path);
    return {word_at(bytes, 0), word_at(bytes, 8)};
}
void set_words(const std::string& path, words w)
{
    std::string bytes = file_bytes(path);
    put_word(bytes, 0, w.begin);
    put_word(bytes, 8, w.end);
    write_file(path, bytes);
}

TEST(FIxSetFile, CreateLoadFlush)
{
    loaded_set<int> s;
    EXPECT_EQ(s.set.filename(), "0123456789abcdef.fix");
    EXPECT_TRUE(s.set.good());
    EXPECT_EQ(s.set.size(), 0u);
    EXPECT_EQ(s.set.block_count(), 1u);
    EXPECT_EQ(s.set.cache_used(), 1u);
    EXPECT_EQ(s.set.cache_capacity(), 1000u);
    EXPECT_EQ(s.set.index_tx(), 0u);
    EXPECT_EQ(file_size(s.file()), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(s.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    s.set.flush();
    EXPECT_EQ(file_size(s.file()), 8192u);
    EXPECT_EQ(words_of(s.file()), (words{1, 1}));
    EXPECT_EQ(s.set.index_tx(), 1u);
    // Creating again under the same id starts an empty file.
    FIxSet<int> again;
    again.create(s.folder(), s.set.file_id());
    EXPECT_EQ(file_size(s.file()), 0u);
}

// A stored set trusts its file only when both header words equal the counter
// it recorded at its last flush.
TEST(FIxSetFile, LoadDecisions)
{
    struct row {
        const char* what;
        std::uint64_t recorded;    // flushes before the set is stored
        std::uint64_t later;       // flushes after it was stored
        std::optional<words> file; // header words put into the file afterwards
        bool good;
        std::uint64_t found;
    };
    const row rows[] = {
        {"as flushed", 7, 0, std::nullopt, true, 7},
        {"flushed once more after it was stored", 6, 1, std::nullopt, false, 7},
        {"being written, begin word at the recorded counter", 9, 0, words{9, 8}, false, 9},
        {"being written, end word at the recorded counter", 8, 0, words{9, 8}, false, 9},
        {"being written after the counter", 7, 0, words{8, 7}, false, 8},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        loaded_set<int> s;
        s.set.tree()->insert({5, obj_id(1)});
        for (std::uint64_t i = 0; i < r.recorded; ++i)
            s.set.flush();
        std::unique_ptr<FieldIndex> unused;
        auto stored = reread(s.set, unused);
        for (std::uint64_t i = 0; i < r.later; ++i)
            s.set.flush();
        if (r.file)
            set_words(s.file(), *r.file);
        log_capture info(Log::info), warning(Log::warning), error(Log::error);
        stored->field_index(&s.owner);
        stored->load(s.folder());
        EXPECT_EQ(stored->good(), r.good);
        EXPECT_EQ(stored->tree()->tx_counter(), r.found);
        EXPECT_EQ(stored->size(), 1u);
        if (r.good) {
            EXPECT_EQ(info.lines, std::vector<std::string>{"Field index trel::sint32 number successfully read: 1"});
            EXPECT_TRUE(error.lines.empty());
        } else {
            // A stale file is what a crash leaves: rebuilt, and no error.
            // One line naming the file and the field, and why it is not used.
            const std::string why =
                r.file ? fmt::format("its last write-back (counter {}) was cut off", r.found)
                       : fmt::format("it was written back at counter {}, its state was stored at counter {}",
                                     r.found, r.recorded);
            EXPECT_EQ(warning.lines, std::vector<std::string>{fmt::format(
                                         "Field index file {} of number is not used: {}; it is rebuilt from the store",
                                         s.file(), why)});
            EXPECT_TRUE(error.lines.empty());
        }
    }
}

TEST(FIxSetFile, FlushAfterLoadRaisesTheCounter)
{
    loaded_set<int> s;
    for (int i = 0; i < 7; ++i)
        s.set.flush();
    std::unique_ptr<FieldIndex> unused;
    auto stored = reread(s.set, unused);
    stored->field_index(&s.owner);
    stored->load(s.folder());
    ASSERT_TRUE(stored->good());
    stored->flush();
    EXPECT_EQ(words_of(s.file()), (words{8, 8}));
    EXPECT_EQ(stored->index_tx(), 8u);
}

TEST(FIxSetFile, ClearStartsAnEmptyTreeInTheSameFile)
{
    loaded_set<int> s;
    for (int i = 0; i < 2000; ++i)
        s.set.tree()->insert({i, obj_id(i + 1)});
    s.set.flush();
    const auto length = file_size(s.file());
    ASSERT_GT(length, 8192u);
    log_capture info(Log::info);
    s.set.clear();
    EXPECT_EQ(s.set.size(), 0u);
    EXPECT_EQ(s.set.block_count(), 1u);
    EXPECT_TRUE(s.set.good());
    EXPECT_EQ(s.set.index_tx(), 2u);
    EXPECT_EQ(words_of(s.file()), (words{2, 2}));
    EXPECT_EQ(word_at(file_bytes(s.file()), 40), 0u); // root block
    EXPECT_EQ(file_size(s.file()), length);
    EXPECT_EQ(info.lines, (std::vector<std::string>{"FIxSet<i> number clearing: 2000", "FIxSet<i> number cleared: 0"}));
    EXPECT_TRUE(ids_of([&](auto out) { s.set.copy_ptr(s.set.begin(), s.set.end(), out); }).empty());
}

// The cache can be given another size (the "cache_size" option) without
// making a trusted file stale: an unchanged set writes nothing.
TEST(FIxSetFile, ResizingTheCacheKeepsATrustedFile)
{
    loaded_set<int> s;
    for (int i = 0; i < 3000; ++i)
        s.set.tree()->insert({i, obj_id(i + 1)});
    s.set.flush();
    std::unique_ptr<FieldIndex> unused;
    auto stored = reread(s.set, unused);
    s.set.cache_capacity(50);
    EXPECT_EQ(s.set.cache_capacity(), 50u);
    EXPECT_EQ(words_of(s.file()), (words{1, 1}));
    EXPECT_EQ(pairs_of(s.set).size(), 3000u);
    stored->field_index(&s.owner);
    stored->load(s.folder());
    EXPECT_TRUE(stored->good());
    // With changes they are written back first.
    s.set.tree()->insert({-1, obj_id(1)});
    s.set.cache_capacity(2000);
    EXPECT_EQ(words_of(s.file()), (words{2, 2}));
    EXPECT_EQ(s.set.size(), 3001u);
}

// Destroying a set writes back only what changed since the last write-back:
// a set flushed and then closed loads as good again.
TEST(FIxSetFile, ClosingWritesBackOnlyChanges)
{
    testkit::temp_dir dir;
    FieldIndex owner(cls_id("trel::sint32"), "number");
    std::unique_ptr<FIxSet<int>> stored;
    std::unique_ptr<FieldIndex> unused;
    {
        FIxSet<int> s;
        s.field_index(&owner);
        s.create(directory(dir.path()), obj_id(42));
        s.load(directory(dir.path()));
        s.tree()->insert({1, obj_id(1)});
        s.flush();
        stored = reread(s, unused);
    }
    const std::string path = dir / stored->filename();
    EXPECT_EQ(words_of(path), (words{1, 1}));
    {
        stored->field_index(&owner);
        stored->load(directory(dir.path()));
        EXPECT_TRUE(stored->good());
        stored->tree()->insert({2, obj_id(2)});
    }
    stored.reset();
    // The change went to the file, which no longer matches the stored set.
    EXPECT_EQ(words_of(path), (words{2, 2}));
}

// The six checks of the folder and the file, in order.
TEST(FIxSetFile, FolderAndFileChecks)
{
    testkit::temp_dir dir, scratch;
    FieldIndex owner(cls_id("trel::sint32"), "number");
    auto message = [&](const std::string& folder) {
        FIxSet<int> s;
        s.field_index(&owner);
        try {
            // The file id is set by creating the file elsewhere.
            s.create(directory(scratch.path()), obj_id(0xabcULL));
            s.load(directory(folder));
        } catch (const exception_fieldindex_init_error& e) {
            EXPECT_FALSE(s.good());
            return std::string(e.what());
        }
        return std::string("loaded");
    };
    const std::string name = "0000000000000abc.fix";
    EXPECT_EQ(message(dir / "missing"),
              "Field index containing folder does not exist (field number, path '" + dir / "missing" + "' )");
    std::ofstream(dir / "plain") << "x";
    EXPECT_EQ(message(dir / "plain"),
              "Field index containing folder is not a directory (field number, path '" + dir / "plain" + "' )");
    EXPECT_EQ(message(dir.path()), "Field index file does not exist (field number, path '" + dir / name + "' )");
    std::filesystem::create_directory(dir / name);
    EXPECT_EQ(message(dir.path()), "Field index file is not a file (field number, path '" + dir / name + "' )");
}

// Read and write rights are checked as the server's user: run as another
// user when the test runs as root, who may read and write anything.
TEST(FIxSetFile, RightsChecks)
{
    testkit::temp_dir dir;
    ::chmod(dir.path().c_str(), 0755);
    FieldIndex owner(cls_id("trel::sint32"), "number");
    struct row {
        mode_t mode;
        const char* text;
    };
    for (const row& r : {row{0222, "Field index is not readable"}, row{0444, "Field index is not writable"}}) {
        FIxSet<int> s;
        s.field_index(&owner);
        s.create(directory(dir.path()), obj_id(0xabcULL));
        const std::string path = dir / s.filename();
        ::chmod(path.c_str(), r.mode);
        const std::string expected = std::string(r.text) + " (field number, path '" + path + "' )";
        auto check = [&] {
            try {
                s.load(directory(dir.path()));
            } catch (const exception_fieldindex_init_error& e) {
                return std::string(e.what()) == expected;
            }
            return false;
        };
        if (::geteuid() != 0) {
            EXPECT_TRUE(check()) << r.text;
        } else {
            EXPECT_EXIT(
                {
                    ::chown(path.c_str(), 0, 0);
                    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                        std::_Exit(2);
                    std::_Exit(check() ? 0 : 1);
                },
                testing::ExitedWithCode(0), "")
                << r.text;
        }
    }
}

TEST(FIxSetFile, FileOfAnotherKeyTypeIsRefused)
{
    loaded_set<long> s;
    s.set.tree()->insert({1, obj_id(1)});
    s.set.flush();
    // The same file under a set of string keys.
    FieldIndex owner(cls_id("trel::string"), "text");
    FIxSet<fix_string_key> text;
    text.field_index(&owner);
    text.create(s.folder(), obj_id(1));
    std::filesystem::copy_file(s.file(), s.dir / text.filename(), std::filesystem::copy_options::overwrite_existing);
    try {
        text.load(s.folder());
        FAIL() << "loaded";
    } catch (const exception_btree_block_index_size_mismatch& e) {
        EXPECT_EQ(std::string(e.what()), "exception_btree_block_index_size_mismatch, expected 126, actual is 168");
    }
    EXPECT_FALSE(text.good());
    EXPECT_EQ(text.tree(), nullptr);
    EXPECT_EQ(text.size(), 0u);
}

// Writes beyond a file-size limit fail like writes to a full disk.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &_old);
        rlimit l = _old;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~file_size_limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _old_handler);
    }

private:
    rlimit _old{};
    void (*_old_handler)(int);
};

// A write-back that fails (a full disk) leaves the set whole in memory and
// its file not trusted: it reads as being written, and the counter the set
// records for it stays. Once a write-back goes through, the file is trusted
// again. A failure inside a change of the set (an eviction's write during
// an insert) leaves a set that may be half changed: not good.
TEST(FIxSetFile, AFailedWriteBackLeavesTheFileNotTrustedAndAFailedChangeTheSetNotGood)
{
    loaded_set<int> s;
    s.set.flush();
    for (int i = 0; i < 5000; ++i)
        s.set.tree()->insert({i, obj_id(i + 1)});
    {
        file_size_limit limit(8192);
        EXPECT_THROW(s.set.flush(), exception_btree_write_failed);
    }
    EXPECT_TRUE(s.set.good());
    EXPECT_EQ(s.set.index_tx(), 1u);
    const words w = words_of(s.file());
    EXPECT_NE(w.begin, w.end);
    std::unique_ptr<FieldIndex> unused;
    auto stored = reread(s.set, unused);
    stored->field_index(&s.owner);
    // Not trusted, or not even readable as a tree (its root never written).
    try {
        stored->load(s.folder());
        EXPECT_FALSE(stored->good()) << "a file whose write-back failed was trusted";
    } catch (const exception_btree_invalid_read_position&) {
    }
    stored.reset();
    // Room again.
    s.set.flush();
    auto again = reread(s.set, unused);
    again->field_index(&s.owner);
    again->load(s.folder());
    EXPECT_TRUE(again->good());
    EXPECT_EQ(again->size(), 5000u);

    // Evictions write as well: a small cache over many objects.
    loaded_set<int> small;
    small.set.cache_capacity(32);
    data_file data(small.dir / "store.tsf");
    std::vector<std::pair<obj_id, data_file::location>> records;
    for (int i = 0; i < 20000; ++i) {
        item it;
        it.number = i;
        records.emplace_back(obj_id(std::uint64_t(i + 1)), data.append(it, obj_id(std::uint64_t(i + 1))));
    }
    data.base();
    {
        file_size_limit limit(8192);
        bool eviction_failed = false;
        try {
            for (const auto& [id, l] : records)
                small.set.insert_record(id, data.record<item>(l), nullptr, false);
        } catch (const exception_btree_write_failed&) {
            eviction_failed = true;
        }
        EXPECT_TRUE(eviction_failed);
    }
    EXPECT_FALSE(small.set.good());
}

TEST(FIxSetFile, CreateReportsAFileItCannotMake)
{
    testkit::temp_dir dir;
    FieldIndex owner(cls_id("trel::sint32"), "number");
    FIxSet<int> s;
    s.field_index(&owner);
    EXPECT_THROW(s.create(directory(dir / "missing"), obj_id(1)), exception_fieldindex_init_error);
}

} // namespace fix_file_test
} // namespace fixtest
