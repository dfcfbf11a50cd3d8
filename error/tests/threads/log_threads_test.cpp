// Many threads logging at once: through one category to one rolling output
// that starts new files all the time, and to one file output, while another
// thread switches the category on and off. Every line arrives whole, once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutputFile.h"
#include "error/RollingLogOutputFile.h"
#include "testing/temp_dir.h"

namespace {

using namespace trel;
namespace fs = std::filesystem;

constexpr int thread_count = 8;
constexpr int lines_per_thread = 2000;
constexpr int line_limit = 50;

std::vector<std::string> lines_of(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// The message of thread t's line i, with a payload long enough that a torn
// write would show.
std::string message(int t, int i) { return fmt::format("thread {} line {} {}", t, i, std::string(64 + i % 64, 'x')); }

TEST(log_threads, rolling_and_file_outputs_keep_every_line_whole)
{
    trel::testkit::temp_dir dir;
    // Every file in the same second: the names that follow the first get
    // ".1", ".2", ... and none is opened over another.
    RollingLogOutputFile::clocks clocks = RollingLogOutputFile::clocks::system();
    const std::time_t fixed = std::time(nullptr);
    clocks.calendar = [fixed] { return fixed; };
    RollingLogOutputFile rolling(directory(dir.path()), "trel.", line_limit, -1, ".log", clocks);
    LogOutputFile single(dir / "single.txt");

    Log log("trace");
    log.add_output(&rolling);
    log.add_output(&single);

    std::atomic<bool> stop{false};
    // Reads of the switch while it changes; the count itself is not checked.
    std::atomic<int> seen_off{0};
    std::thread switcher([&] {
        while (!stop.load()) {
            log.enabled(false);
            log.enabled(true);
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < thread_count; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < lines_per_thread; ++i) {
                if (!log.active())
                    seen_off.fetch_add(1);
                // Logged whatever the switch says, so that none is missing.
                log(LogEntry(message(t, i)));
            }
        });
    for (auto& w : writers)
        w.join();
    stop = true;
    switcher.join();
    log.remove_output(&rolling);
    log.remove_output(&single);

    // Each line: "trace|<seconds>|<message>".
    const auto check_all = [](const std::vector<std::string>& lines) {
        std::map<int, std::set<int>> seen;
        for (const std::string& l : lines) {
            int t = -1, i = -1;
            const auto bar = l.find('|', 6);
            ASSERT_EQ(l.substr(0, 6), "trace|") << l;
            ASSERT_NE(bar, std::string::npos) << l;
            ASSERT_EQ(std::sscanf(l.c_str() + bar + 1, "thread %d line %d", &t, &i), 2) << l;
            ASSERT_EQ(l.substr(bar + 1), message(t, i)) << "torn line";
            EXPECT_TRUE(seen[t].insert(i).second) << "twice: " << l;
        }
        ASSERT_EQ(seen.size(), std::size_t(thread_count));
        for (const auto& [t, is] : seen)
            EXPECT_EQ(is.size(), std::size_t(lines_per_thread)) << "thread " << t;
    };

    check_all(lines_of(dir / "single.txt"));

    // Rolling files in order: the first takes line_limit + 1 lines, every
    // later one line_limit + 2, the last what is left.
    char stamp[32];
    std::tm local{};
    localtime_r(&fixed, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::vector<std::string> all;
    std::vector<std::size_t> sizes;
    for (std::size_t k = 0;; ++k) {
        const fs::path p = dir / ("trel." + std::string(stamp) + (k ? "." + std::to_string(k) : "") + ".log");
        if (!fs::exists(p))
            break;
        auto lines = lines_of(p);
        sizes.push_back(lines.size());
        all.insert(all.end(), lines.begin(), lines.end());
    }
    const std::size_t total = std::size_t(thread_count) * lines_per_thread;
    ASSERT_EQ(all.size(), total);
    check_all(all);
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_EQ(sizes.front(), std::size_t(line_limit + 1));
    for (std::size_t k = 1; k + 1 < sizes.size(); ++k)
        EXPECT_EQ(sizes[k], std::size_t(line_limit + 2)) << "file " << k;
    EXPECT_LE(sizes.back(), std::size_t(line_limit + 2));
    // Every file of the directory is one of those, plus the single file.
    EXPECT_EQ(std::size_t(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator())),
              sizes.size() + 1);
}

} // namespace
