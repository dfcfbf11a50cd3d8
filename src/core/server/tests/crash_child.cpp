// The process the kill tests kill: it opens the database given (loading,
// catching up or rebuilding its field index, or making it), then commits,
// updates and deletes points on four threads, each on points of its own, and
// saves the index state now and then, until it is killed. On descriptor 3 it
// tells the parent, one line per write so that lines never mix:
//   R                            open, the threads start
//   B <thread> C <id>:<version>:<number> ...   a commit begins
//   B <thread> D <id> ...        a delete begins
//   A <thread>                   the transaction begun last was reported done
//   F <thread> <text>            a transaction failed (never expected)
// Usage: server_crash_child <database directory> <run number>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/core/server/tests/crash_test_support.h"
#include "trel/rfx.h"

namespace {

using namespace trel;
using namespace trel::testkit;

constexpr int report_fd = 3;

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
            // Update one or two points and make one.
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <database directory> <run number>\n", argv[0]);
        return 2;
    }
    trel::init();
    const trel::directory dir(argv[1]);
    const std::uint64_t run = std::stoull(argv[2]);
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
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(writer, std::ref(db), t, run, points[std::size_t(t)]);
    // The index state is saved now and then, as the database does when new
    // classes arrive or it stops.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        try {
            db.save_state();
        } catch (const std::exception& e) {
            say(std::string("F 9 ") + e.what());
            break;
        }
    }
    for (std::thread& t : threads)
        t.join();
    return 1;
}
