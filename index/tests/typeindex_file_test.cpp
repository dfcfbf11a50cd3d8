// Type-index files: what a load trusts, what create, flush, pre_commit and
// clear leave on disk, and a write that fails.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "error/server_exceptions.h"
#include "index/tests/index_test_support.h"

namespace typeindex_file_test {

using namespace ixtest;
using trel::TypeIndex;
using trel::testkit::log_capture;
using trel::testkit::read_file;
using trel::testkit::session_in;
using trel::testkit::write_file;

std::uint64_t word_at(const std::string& bytes, std::size_t at)
{
    std::uint64_t w = 0;
    std::memcpy(&w, bytes.data() + at, 8);
    return w;
}

std::string with_word(std::string bytes, std::size_t at, std::uint64_t w)
{
    std::memcpy(bytes.data() + at, &w, 8);
    return bytes;
}

// A file as an older server wrote it: the transaction, N and the ids.
std::string older_form(std::uint64_t tx, const std::vector<std::uint64_t>& ids)
{
    std::string b(16 + 8 * ids.size(), '\0');
    const std::uint64_t n = ids.size();
    std::memcpy(b.data(), &tx, 8);
    std::memcpy(b.data() + 8, &n, 8);
    if (!ids.empty())
        std::memcpy(b.data() + 16, ids.data(), 8 * ids.size());
    return b;
}

TEST(TypeIndexFile, LoadTrustsOnlyItsOwnUnchangedFileAtTheRecordedTransaction)
{
    index_fixture f;
    const std::vector<std::uint64_t> three{11, 12, 13};
    // Each case loads into a new index of the class, whose file id is new:
    // its file is made for its binding.
    using image = std::function<std::string(std::uint64_t bound)>;
    const auto whole = [&](std::uint64_t bound) { return trel::tix_file_image(0, bound, three); };
    const std::uint64_t other = f.index_of("ixtest::B")->binding();
    struct load_case {
        const char* what;
        bool exists;
        image bytes;
        bool good;
        std::size_t ids;
        const char* logged; // in an error line
    };
    std::vector<load_case> cases{
        {"40 + 8N bytes", true, whole, true, 3, nullptr},
        {"40 bytes, no ids", true, [](std::uint64_t b) { return trel::tix_file_image(0, b, {}); }, true, 0, nullptr},
        {"8 bytes more than N ids", true, [&](std::uint64_t b) { return whole(b) + std::string(8, 'x'); }, false, 0,
         "size does not match"},
        {"N larger than the file", true, [&](std::uint64_t b) { return with_word(whole(b), 16, 4); }, false, 0,
         "size does not match"},
        {"an id changed", true,
         [&](std::uint64_t b) {
             std::string bytes = whole(b);
             bytes[40 + 8 + 3] ^= 0x10;
             return bytes;
         },
         false, 0, "do not match their digest"},
        {"the transaction changed", true, [&](std::uint64_t b) { return with_word(whole(b), 8, 1); }, false, 0,
         "do not match their digest"},
        {"another class's file", true, [&](std::uint64_t) { return trel::tix_file_image(0, other, three); }, false, 0,
         "it belongs to another type index"},
        {"an older server's file", true, [&](std::uint64_t) { return older_form(0, three); }, false, 0,
         "is not in the form this server writes"},
        {"39 bytes", true, [](std::uint64_t) { return std::string(39, '\0'); }, false, 0,
         "is not used: it is too small (39 bytes)"},
        {"0 bytes", true, [](std::uint64_t) { return std::string(); }, false, 0,
         "is not used: it is too small (0 bytes)"},
        {"missing", false, [](std::uint64_t) { return std::string(); }, false, 0, "is not used: it does not exist"},
        {"written at another transaction", true, [&](std::uint64_t b) { return trel::tix_file_image(9, b, three); },
         false, 0, "is not used: it was written at transaction 9, the stored index at 0"},
    };
    for (std::size_t k = 1; k <= 7; ++k)
        cases.push_back({"bytes after the last id", true, [&, k](std::uint64_t b) { return whole(b) + std::string(k, '\0'); },
                         false, 0, "size does not match"});
    for (const load_case& c : cases) {
        auto t = f.index_of("ixtest::A");
        const std::string bytes = c.bytes(t->binding());
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(bytes.size()) + " bytes");
        const std::string path = f.file(t->filename());
        if (c.exists)
            write_file(path, bytes);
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
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes.substr(0, 8), "trel.tix");
    EXPECT_EQ(word_at(bytes, 8), 0u);
    EXPECT_EQ(word_at(bytes, 16), 0u);
    EXPECT_EQ(word_at(bytes, 24), t->binding());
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
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(word_at(bytes, 8), f.cache->snapshot_txid());
    EXPECT_EQ(word_at(bytes, 16), 1u);
    EXPECT_EQ(word_at(bytes, 40), 5u);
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

// A file that cannot be written (a full disk) leaves the old file as it
// was and the index whole: stored as not trusted until a later store of the
// index state writes it, which then records it as trusted.
TEST(TypeIndexFile, FailedWriteKeepsTheOldFileAndIsWrittenAgainByTheNextStore)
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
    EXPECT_TRUE(t->good());
    EXPECT_EQ(t->ids().size(), 40u);
    EXPECT_TRUE(log.has_prefix("Error writing index file " + f.file(t->filename()) + ": returned"));
    // Stored like this, the index is rebuilt at the next start, whatever
    // happens to its file in between.
    EXPECT_NE(t->index_file_tx(), recorded);
    EXPECT_TRUE(f.client.changed.contains(t.get()));
    t->load(f.host->typeindex_dir());
    EXPECT_FALSE(t->good());
    // Room again: the next store writes the file and records it as trusted.
    {
        std::lock_guard l(f.host->catalogue_mutex());
        t->pre_commit(*f.host);
    }
    EXPECT_EQ(t->index_file_tx(), f.cache->snapshot_txid());
    EXPECT_EQ(read_file(f.file(t->filename())).size(), 40u + 40u * 8u);
    t->load(f.host->typeindex_dir());
    EXPECT_TRUE(t->good());
    EXPECT_EQ(t->ids().size(), 40u);
}

} // namespace typeindex_file_test
