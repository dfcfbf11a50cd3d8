// A database killed with SIGKILL at a random moment while a child process
// commits and deletes on four threads and saves its index state, again and
// again on the same database: after each kill it opens with every
// transaction the child reported done, each transaction in flight wholly or
// not at all, and a field index equal to one built afresh.
// TREL_CRASH_RUNS sets the number of kills (50 by default).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "src/core/server/tests/crash_test_support.h"
#include "testing/temp_dir.h"

namespace trel::testkit {
namespace {

// The objects one transaction leaves: each id's record, or empty for a delete.
using tx_effect = std::vector<std::pair<std::uint64_t, std::string>>;

struct kill_run {
    bool ready = false;
    std::vector<std::string> failures;
    // Per thread: the transaction begun and not reported done.
    std::map<int, tx_effect> pending;
    std::size_t done = 0;
};

tx_effect parse_begin(std::istringstream& in)
{
    std::string kind;
    in >> kind;
    tx_effect effect;
    std::string item;
    while (in >> item) {
        if (kind == "D") {
            effect.emplace_back(std::stoull(item), std::string());
            continue;
        }
        const std::size_t a = item.find(':');
        const std::size_t b = item.find(':', a + 1);
        const std::uint64_t id = std::stoull(item.substr(0, a));
        const std::int32_t version = std::stoi(item.substr(a + 1, b - a - 1));
        const int number = std::stoi(item.substr(b + 1));
        effect.emplace_back(id, point_record(id, version, number));
    }
    return effect;
}

// Applies the child's report line by line to the model.
void take_line(const std::string& line, kill_run& run, object_state& model)
{
    std::istringstream in(line);
    std::string tag;
    int t = -1;
    in >> tag;
    if (tag == "R") {
        run.ready = true;
        return;
    }
    in >> t;
    if (tag == "B") {
        run.pending[t] = parse_begin(in);
    } else if (tag == "A") {
        for (const auto& [id, record] : run.pending[t])
            model[id] = record;
        run.pending.erase(t);
        ++run.done;
    } else {
        run.failures.push_back(line);
    }
}

// Starts the child on dir, kills it `after` its start of work, reads all it said.
kill_run kill_child(const std::string& dir, std::uint64_t number, std::chrono::milliseconds after, object_state& model)
{
    kill_run run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe");
    const std::string run_text = std::to_string(number);
    const char* argv[] = {CRASH_CHILD_PATH, dir.c_str(), run_text.c_str(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 3);
        ::execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    ::close(fds[1]);
    std::string buffer;
    bool killed = false;
    const auto start_limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::chrono::steady_clock::time_point kill_at = start_limit;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!killed && now >= kill_at) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        pollfd p{fds[0], POLLIN, 0};
        const auto wait = killed ? std::chrono::milliseconds(1000)
                                 : std::chrono::duration_cast<std::chrono::milliseconds>(kill_at - now);
        const int r = ::poll(&p, 1, int(std::max<std::int64_t>(0, wait.count())));
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0) {
            if (killed)
                break; // the pipe stays open only if something else holds it
            continue;
        }
        char chunk[4096];
        const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        buffer.append(chunk, std::size_t(got));
        for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
            const bool was_ready = run.ready;
            take_line(buffer.substr(0, nl), run, model);
            buffer.erase(0, nl + 1);
            if (!was_ready && run.ready)
                kill_at = std::chrono::steady_clock::now() + after;
        }
    }
    if (!killed)
        ::kill(pid, SIGKILL);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        run.failures.push_back("the child ended by itself, status " + std::to_string(status));
    return run;
}

std::uint64_t runs_asked()
{
    const char* n = std::getenv("TREL_CRASH_RUNS");
    return n ? std::stoull(n) : 50;
}

TEST(CrashKill, KilledAtRandomMomentsLosesNothingReportedDone)
{
    temp_dir tmp;
    const directory dir(tmp / "db");
    DBStorageFile::create(dir);
    const directory scratch(tmp / "scratch");
    ::mkdir(scratch.c_str(), 0700);
    object_state model;
    std::mt19937_64 rng(20261214);
    const std::uint64_t runs = runs_asked();
    std::uint64_t done = 0, in_flight_kept = 0, in_flight_lost = 0, loaded = 0, rebuilt = 0;
    for (std::uint64_t r = 1; r <= runs; ++r) {
        SCOPED_TRACE(testing::Message() << "kill " << r << " of " << runs);
        const auto after = std::chrono::milliseconds(rng() % 40);
        kill_run run = kill_child(dir.str(), r, after, model);
        ASSERT_TRUE(run.ready) << "the child never opened the database";
        for (const std::string& f : run.failures)
            ADD_FAILURE() << "child: " << f;
        done += run.done;

        // Forces recorded, not made: the checks need no device.
        fault_scope quiet{directory(tmp.path())};
        crash_db db(dir);
        const index_open how = db.reopen();
        (how == index_open::loaded ? loaded : rebuilt) += 1;
        EXPECT_NE(how, index_open::none);
        const object_state got = db.objects();
        // A transaction in flight is there whole or not at all.
        for (const auto& [t, effect] : run.pending) {
            const auto it = got.find(effect.front().first);
            const bool kept = it != got.end() && it->second == effect.front().second;
            (kept ? in_flight_kept : in_flight_lost) += 1;
            if (kept)
                for (const auto& [id, record] : effect)
                    model[id] = record;
        }
        ASSERT_EQ(got, model) << "after " << run.done << " transactions reported done";
        if (how != index_open::none) {
            ASSERT_EQ(db.pairs(), db.rebuilt_pairs(scratch)) << (how == index_open::loaded ? "loaded as good" : "rebuilt");
        }
        // Saved, so that the next child finds its index good and catches up.
        db.save_state();
    }
    std::cout << runs << " kills: " << done << " transactions reported done, all kept; in flight at the kill: "
              << in_flight_kept << " kept whole, " << in_flight_lost << " left out; index loaded and caught up "
              << loaded << " times, rebuilt " << rebuilt << " times\n";
}

} // namespace
} // namespace trel::testkit
