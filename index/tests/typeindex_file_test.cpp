// Type-index files: what a load trusts, what create, flush, pre_commit and
// clear leave on disk, and a write that fails.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "error/server_exceptions.h"
#include "index/tests/index_test_support.h"

namespace typeindex_file_test {

using namespace ixtest;
using trel::TypeIndex;
using trel::testkit::log_capture;
using trel::testkit::read_file;
using trel::testkit::session_in;
using trel::testkit::write_file;

std::string tix_bytes(std::uint64_t tx, std::uint64_t n, const std::vector<std::uint64_t>& ids, std::size_t extra = 0)
{
    std::string b(16 + 8 * ids.size() + extra, '\x5a');
    std::memcpy(b.data(), &tx, 8);
    std::memcpy(b.data() + 8, &n, 8);
    if (!ids.empty())
        std::memcpy(b.data() + 16, ids.data(), 8 * ids.size());
    return b;
}

std::uint64_t word_at(const std::string& bytes, std::size_t at)
{
    std::uint64_t w = 0;
    std::memcpy(&w, bytes.data() + at, 8);
    return w;
}

TEST(TypeIndexFile, LoadTrustsOnlyACompleteFileAtTheRecordedTransaction)
{
    index_fixture f;
    const std::vector<std::uint64_t> three{11, 12, 13};
    struct load_case {
        const char* what;
        bool exists;
        std::string bytes;
        bool good;
        std::size_t ids;
        const char* logged; // in an error line
    };
    std::vector<load_case> cases{
        {"16 + 8N bytes", true, tix_bytes(0, 3, three), true, 3, nullptr},
        {"16 bytes, no ids", true, tix_bytes(0, 0, {}), true, 0, nullptr},
        {"8 bytes more than N ids", true, tix_bytes(0, 3, three, 8), false, 0, "size does not match"},
        {"N larger than the file", true, tix_bytes(0, 4, three), false, 0, "size does not match"},
        {"15 bytes", true, std::string(15, '\0'), false, 0, "is not used: it is too small (15 bytes)"},
        {"0 bytes", true, std::string(), false, 0, "is not used: it is too small (0 bytes)"},
        {"missing", false, std::string(), false, 0, "is not used: it does not exist"},
        {"written at another transaction", true, tix_bytes(9, 3, three), false, 0,
         "is not used: it was written at transaction 9, the stored index at 0"},
    };
    for (std::size_t k = 1; k <= 7; ++k)
        cases.push_back({"trailing bytes", true, tix_bytes(0, 3, three, k), true, 3, nullptr});
    for (const load_case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.bytes.size()) + " bytes");
        auto t = f.index_of("ixtest::A");
        const std::string path = f.file(t->filename());
        if (c.exists)
            write_file(path, c.bytes);
        else
            std::filesystem::remove(path);
        log_capture log;
        t->load(f.host->typeindex_dir());
        EXPECT_EQ(t->good(), c.good);
        EXPECT_EQ(t->ids().size(), c.ids);
        if (c.logged) {
            bool seen = false;
            for (const std::string& m : log.messages)
                seen = seen || m.find(c.logged) != std::string::npos;
            EXPECT_TRUE(seen);
        }
        // Loading never makes a file.
        EXPECT_EQ(trel::filepath(path).exists(), c.exists);
    }
    // A path that is no regular file is a fault of the installation: it is
    // left as it is, and the index is not trusted (the database rebuilds it
    // and opens).
    auto t = f.index_of("ixtest::A");
    const std::string path = f.file(t->filename());
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    log_capture log;
    EXPECT_NO_THROW(t->load(f.host->typeindex_dir()));
    EXPECT_FALSE(t->good());
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(log.has("Type index file " + path +
                        " of ixtest::A is not used: it is not a regular file; it is rebuilt from the store"));
}

TEST(TypeIndexFile, NewIndexHasAnEmptyFileThatLoadsWithoutRebuild)
{
    index_fixture f;
    auto t = f.index_of("ixtest::M");
    const std::string bytes = read_file(f.file(t->filename()));
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(word_at(bytes, 0), 0u);
    EXPECT_EQ(word_at(bytes, 8), 0u);
    EXPECT_EQ(trel::testkit::mode_of(f.file(t->filename())), 0600u);
    EXPECT_TRUE(t->modified());
    // Registered with the database: the class never got an object, and the
    // index is trusted all the same.
    t->post_internalize(*f.host);
    EXPECT_TRUE(t->good());
    EXPECT_FALSE(t->modified());
    EXPECT_EQ(f.client.ids.at(t.get()), t->file_id());
    // A file that went missing makes the database rebuild; it still opens.
    std::filesystem::remove(f.file(t->filename()));
    EXPECT_NO_THROW(t->post_internalize(*f.host));
    EXPECT_FALSE(t->good());
}

TEST(TypeIndexFile, PreCommitWritesTheIdsAtTheSnapshotMarkAndRecordsTheIndex)
{
    index_fixture f;
    auto t = f.index_of("ixtest::A");
    t->post_internalize(*f.host);
    session_in s(f.cache);
    A a;
    commit(*f.cache, s.s, {{5, record_of(a, 5, 0)}});
    EXPECT_TRUE(t->modified());
    {
        std::lock_guard l(f.host->catalogue_mutex());
        t->pre_commit(*f.host);
    }
    const std::string bytes = read_file(f.file(t->filename()));
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(word_at(bytes, 0), f.cache->snapshot_txid());
    EXPECT_EQ(word_at(bytes, 8), 1u);
    EXPECT_EQ(word_at(bytes, 16), 5u);
    EXPECT_FALSE(trel::filepath(f.file(t->filename() + "_temp")).exists());
    EXPECT_FALSE(t->modified());
    EXPECT_EQ(t->index_file_tx(), f.cache->snapshot_txid());
    EXPECT_TRUE(f.client.changed.contains(t.get()));
    // An erase of an id that is not there changes nothing but the flag.
    trel::object_tx_details stranger(obj_id(77));
    t->erase(&stranger);
    EXPECT_TRUE(t->modified());
    EXPECT_EQ(id_set(*t), (std::set<obj_id>{obj_id(5)}));
}

// Writes beyond the limit fail with EFBIG while the object lives.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_old);
        _handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit l = _old;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~file_size_limit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_old);
        ::signal(SIGXFSZ, _handler);
    }

private:
    rlimit _old;
    sighandler_t _handler;
};

TEST(TypeIndexFile, FailedWriteKeepsTheOldFileAndTheIndexModified)
{
    index_fixture f;
    auto t = f.index_of("ixtest::A");
    t->post_internalize(*f.host);
    session_in s(f.cache);
    A a;
    commit(*f.cache, s.s, {{1, record_of(a, 1, 0)}});
    {
        std::lock_guard l(f.host->catalogue_mutex());
        t->pre_commit(*f.host);
    }
    const std::string saved = read_file(f.file(t->filename()));
    const std::uint64_t recorded = t->index_file_tx();
    std::map<std::uint64_t, std::string> more;
    for (std::uint64_t id = 2; id <= 40; ++id)
        more[id] = record_of(a, id, 0);
    commit(*f.cache, s.s, more);
    log_capture log;
    {
        file_size_limit limit(100);
        std::lock_guard l(f.host->catalogue_mutex());
        EXPECT_THROW(t->pre_commit(*f.host), trel::exception_typeindex_init_error);
    }
    EXPECT_EQ(read_file(f.file(t->filename())), saved);
    EXPECT_TRUE(t->modified());
    EXPECT_FALSE(t->good());
    EXPECT_TRUE(log.has_prefix("Error writing index file " + f.file(t->filename()) + ": returned"));
    // Stored like this, the index is rebuilt at the next start, whatever
    // happens to its file in between.
    EXPECT_NE(t->index_file_tx(), recorded);
    EXPECT_TRUE(f.client.changed.contains(t.get()));
    t->load(f.host->typeindex_dir());
    EXPECT_FALSE(t->good());
    // A clear (before the rebuild) starts afresh with a trusted empty file.
    t->clear(*f.host);
    EXPECT_EQ(read_file(f.file(t->filename())).size(), 16u);
    EXPECT_TRUE(t->ids().empty());
    t->load(f.host->typeindex_dir());
    EXPECT_TRUE(t->good());
}

} // namespace typeindex_file_test
