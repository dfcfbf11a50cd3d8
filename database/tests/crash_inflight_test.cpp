// A process killed while several writers hold index space they have not
// written yet, with complete records of later transactions behind that
// space. The unwritten space is zero bytes in "index.indx"; opening the
// database writes a void record over each run of it before the database
// serves, so the file then walks record by record with no zero run, every
// record well formed, every acknowledged transaction there, and the
// transactions in flight whole or not at all.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/tests/crash_test_support.h"
#include "store/tests/store_test_support.h"
#include "store/tx_log_scan.h"
#include "testing/temp_dir.h"

namespace trel::testkit {
namespace crash_inflight_test {

// Hands out its first bytes, then blocks for ever: a client that stalls in
// the middle of its records.
class stalled_stream : public std::streambuf {
public:
    explicit stalled_stream(std::string head) : _head(std::move(head))
    {
        setg(_head.data(), _head.data(), _head.data() + _head.size());
    }

protected:
    int_type underflow() override
    {
        for (;;)
            ::pause();
    }

private:
    std::string _head;
};

int report_fd = -1;

void say(const std::string& line)
{
    const std::string l = line + "\n";
    if (::write(report_fd, l.data(), l.size()) != ssize_t(l.size()))
        _exit(3);
}

constexpr int acknowledged = 20;
constexpr int stalled = 3;

// Ids: acknowledged points 1..20, stalled writers 101.., complete writers
// behind them 201...
[[noreturn]] void run_child(const std::string& path, int fd)
{
    report_fd = fd;
    try {
        crash_db db{directory(path)};
        db.open();
        DBCache& cache = db.cache();
        for (int i = 1; i <= acknowledged; ++i) {
            db.commit({{std::uint64_t(i), point_record(std::uint64_t(i), 1, i)}});
            say("A " + std::to_string(i));
        }
        // Streamed commits take their number and space at entry; none is
        // made void while the test waits.
        cache.buffered_commit_limit(0);
        cache.stream_large_commits(true);
        cache.stall_timeout(std::chrono::minutes(10));
        for (int k = 0; k < stalled; ++k) {
            // A writer that stalls in its records, holding its space...
            const std::uint64_t before = cache.last_txid();
            std::thread([&db, k] {
                session_in s(db.cache_holder());
                const std::uint64_t id = 101 + std::uint64_t(k);
                const std::string library = library_of({point_record(id, 1, int(id))});
                stalled_stream buffer(library.substr(0, library.size() / 2));
                std::istream in(&buffer);
                db.cache().writer_entry(s.s, in, true);
                db.cache().commit(s.s, ids_of({id}), in);
            }).detach();
            while (cache.last_txid() == before)
                std::this_thread::yield();
            // ... and one behind it that writes its whole record, then waits
            // for the stalled one to become durable.
            const std::uint64_t id = 201 + std::uint64_t(k);
            const std::uint64_t taken = cache.last_txid();
            say("W " + std::to_string(id));
            std::thread([&db, id] {
                session_in s(db.cache_holder());
                db.commit_as(s.s, {{id, point_record(id, 1, int(id))}});
                say("A " + std::to_string(id));
            }).detach();
            while (cache.last_txid() == taken)
                std::this_thread::yield();
        }
        // Killed once the complete writers' records are in the file.
        const std::string index = filepath(directory(path), DBStorageFile::index_file_name).str();
        for (;;) {
            const std::string bytes = read_file(index);
            tx_log_scan scan;
            scan.run(
                [&bytes](char* buffer, std::uint64_t n, std::uint64_t pos) -> std::int64_t {
                    if (pos >= bytes.size())
                        return 0;
                    const std::uint64_t got = std::min<std::uint64_t>(n, bytes.size() - pos);
                    std::memcpy(buffer, bytes.data() + pos, got);
                    return std::int64_t(got);
                },
                bytes.size(), [](const index_item*, std::uint64_t) {});
            if (scan.records >= std::uint64_t(acknowledged + stalled))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        say("K");
    } catch (const std::exception& e) {
        say(std::string("F ") + e.what());
    }
    for (;;)
        ::pause();
}

struct child_report {
    std::set<std::uint64_t> acknowledged;
    std::set<std::uint64_t> written;
    std::vector<std::string> failures;
    bool ready = false;
};

child_report run_and_kill(const std::string& path)
{
    child_report report;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("no child process");
    if (pid == 0) {
        ::close(fds[0]);
        run_child(path, fds[1]);
    }
    ::close(fds[1]);
    std::string buffer;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!report.ready && std::chrono::steady_clock::now() < limit) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        buffer.append(chunk, std::size_t(got));
        for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos; buffer.erase(0, nl + 1)) {
            std::istringstream line(buffer.substr(0, nl));
            std::string tag;
            std::uint64_t id = 0;
            line >> tag;
            if (tag == "A" && line >> id)
                report.acknowledged.insert(id);
            else if (tag == "W" && line >> id)
                report.written.insert(id);
            else if (tag == "K")
                report.ready = true;
            else
                report.failures.push_back(buffer.substr(0, nl));
        }
    }
    ::kill(pid, SIGKILL);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return report;
}

TEST(CrashInFlight, UnwrittenSpaceOfKilledWritersIsMadeVoidWhenTheDatabaseOpens)
{
    temp_dir tmp;
    const directory dir(tmp / "db");
    DBStorageFile::create(dir);
    const child_report report = run_and_kill(dir.str());
    ASSERT_TRUE(report.ready) << "the child never had its writers in flight";
    for (const std::string& f : report.failures)
        ADD_FAILURE() << "child: " << f;
    // Only the first transactions were reported done: the rest wait on the
    // stalled writers in front of them.
    for (int i = 1; i <= acknowledged; ++i)
        EXPECT_TRUE(report.acknowledged.contains(std::uint64_t(i))) << i;
    EXPECT_EQ(report.acknowledged.size(), std::size_t(acknowledged));

    const std::string index = filepath(dir, DBStorageFile::index_file_name).str();
    const std::string killed = read_file(index);
    ASSERT_NE(walk_index(killed).fault, "") << "the writers in flight left no unwritten space";

    {
        log_capture log;
        crash_db db(dir);
        db.open();
        EXPECT_EQ(db.cache().storage().zero_runs_filled(), std::uint64_t(stalled));
        EXPECT_TRUE(log.has_prefix("Reading index: ")) << "the filled space is reported";
        const object_state got = db.objects();
        for (int i = 1; i <= acknowledged; ++i) {
            const auto it = got.find(std::uint64_t(i));
            ASSERT_NE(it, got.end()) << "acknowledged point " << i << " lost";
            EXPECT_EQ(it->second, point_record(std::uint64_t(i), 1, i));
        }
        // A stalled writer's object is not there; a complete one behind it
        // is there whole.
        for (int k = 0; k < stalled; ++k) {
            EXPECT_FALSE(got.contains(101 + std::uint64_t(k)));
            const std::uint64_t id = 201 + std::uint64_t(k);
            const auto it = got.find(id);
            if (it != got.end()) {
                EXPECT_EQ(it->second, point_record(id, 1, int(id)));
            }
        }
    }
    const std::string opened = read_file(index);
    ASSERT_EQ(opened.size(), killed.size());
    const index_walk w = walk_index(opened);
    EXPECT_EQ(w.fault, "");
    EXPECT_EQ(w.voids, std::uint64_t(stalled));
    EXPECT_EQ(w.valid, std::uint64_t(acknowledged + stalled));
    for (std::uint64_t t = 1; t <= std::uint64_t(acknowledged); ++t)
        EXPECT_NE(std::find(w.txids.begin(), w.txids.end(), t), w.txids.end()) << "transaction " << t;

    // Nothing is left for a later open to fill.
    crash_db again(dir);
    again.open();
    EXPECT_EQ(again.cache().storage().zero_runs_filled(), 0u);
    again.close();
    EXPECT_EQ(read_file(index), opened);
}

} // namespace crash_inflight_test
} // namespace trel::testkit
