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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/tests/crash_test_support.h"
#include "testing/temp_dir.h"

namespace trel::testkit {
namespace {

// Protocol of the child, one line per write on the pipe:
//   R                            open, the threads start
//   B <thread> C <id>:<version>:<number> ...   a commit begins
//   B <thread> D <id> ...        a delete begins
//   A <thread>                   the transaction begun last was reported done
//   F <thread> <text>            a transaction failed (never expected)

// The descriptor the child reports on.
int report_fd = -1;

// One write per line, so that the lines of the threads never mix.
void say(const std::string& line)
{
    const std::string l = line + "\n";
    if (::write(report_fd, l.data(), l.size()) != ssize_t(l.size()))
        _exit(3);
}

// Points of thread t carry ids t * 2^40 + run * 2^20 + n: new ones never
// meet the deleted points of earlier runs.
std::uint64_t point_id(int t, std::uint64_t run, std::uint64_t n)
{
    return (std::uint64_t(t + 1) << 40) + (run << 20) + n;
}

struct live_point {
    std::uint64_t id;
    std::int32_t version;
};

void writer(crash_db& db, int t, std::uint64_t run, std::vector<live_point> points)
{
    session_in s(db.cache_holder());
    std::mt19937_64 rng(run * 131 + std::uint64_t(t));
    std::uint64_t made = 0;
    for (;;) {
        const unsigned what = unsigned(rng() % 10);
        if (what < 3 && points.size() > 2) {
            // Delete one or two points.
            std::vector<std::uint64_t> ids;
            const std::size_t n = 1 + rng() % 2;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t k = rng() % points.size();
                ids.push_back(points[k].id);
                points.erase(points.begin() + std::ptrdiff_t(k));
            }
            std::string line = "B " + std::to_string(t) + " D";
            for (std::uint64_t id : ids)
                line += " " + std::to_string(id);
            say(line);
            try {
                erase_ids(db.cache(), s.s, ids);
            } catch (const std::exception& e) {
                say("F " + std::to_string(t) + " " + e.what());
                return;
            }
        } else {
            // Update a point and make one.
            std::vector<std::pair<std::uint64_t, std::string>> records;
            std::string line = "B " + std::to_string(t) + " C";
            std::vector<std::size_t> touched;
            if (!points.empty()) {
                const std::size_t k = rng() % points.size();
                touched.push_back(k);
            }
            for (std::size_t k : touched) {
                const int number = int(rng() % 1000);
                live_point& p = points[k];
                ++p.version;
                records.emplace_back(p.id, point_record(p.id, p.version, number));
                line += " " + std::to_string(p.id) + ":" + std::to_string(p.version) + ":" + std::to_string(number);
            }
            const std::uint64_t id = point_id(t, run, ++made);
            const int number = int(rng() % 1000);
            records.emplace_back(id, point_record(id, 1, number));
            line += " " + std::to_string(id) + ":1:" + std::to_string(number);
            points.push_back({id, 1});
            std::sort(records.begin(), records.end());
            say(line);
            try {
                db.commit_as(s.s, records);
            } catch (const std::exception& e) {
                say("F " + std::to_string(t) + " " + e.what());
                return;
            }
        }
        say("A " + std::to_string(t));
    }
}

// The child: opens the database (loading, catching up or rebuilding its
// field index, or making it), then commits, updates and deletes points on
// four threads, each on points of its own, and saves the index state now
// and then, as the database does when new classes arrive or it stops,
// until it is killed. It never returns.
[[noreturn]] void run_child(const std::string& path, std::uint64_t run, int fd)
{
    report_fd = fd;
    try {
        const directory dir(path);
        crash_db db(dir);
        if (db.reopen() == index_open::none)
            db.create_index();
        // The live points of each thread, as stored.
        std::vector<std::vector<live_point>> points(4);
        for (const auto& [id, record] : db.objects()) {
            if (record.empty())
                continue;
            const int t = int(id >> 40) - 1;
            if (t >= 0 && t < 4)
                points[std::size_t(t)].push_back({id, std::int32_t(u64_at(record, 84) & 0xffffffffu)});
        }
        say("R");
        for (int t = 0; t < 4; ++t)
            std::thread(writer, std::ref(db), t, run, points[std::size_t(t)]).detach();
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            db.save_state();
        }
    } catch (const std::exception& e) {
        say(std::string("F 9 ") + e.what());
    }
    // Waits for the kill: the threads may still be writing.
    for (;;)
        ::pause();
}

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
    // Forked without exec: the child starts at once, in a process of its
    // own that shares nothing with the parent once running.
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("no child process");
    if (pid == 0) {
        ::close(fds[0]);
        run_child(dir, number, fds[1]);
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
        const auto after = std::chrono::milliseconds(rng() % 150);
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
