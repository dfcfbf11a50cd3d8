// Many threads log at once while two flushers (the logger's own thread and
// this test's) take the list over: every line must arrive whole, once, and
// in the order each thread logged it.
#include "platform/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using trel::logger;

// Collects lines in the order they arrive. One mutex covers both methods, so write may run on
// either flushing thread, and lines() hands back a copy taken under the lock.
class stress_capture : public logger::output {
public:
    void write(const std::string& line) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Cuts at each '|' and keeps the line's own newline in the last field, so "a|b|c\n" gives "a", "b"
// and "c\n".
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '|'))
        fields.push_back(field);
    return fields;
}

TEST(LoggerStress, EightThreadsTenThousandLinesEach) {
    constexpr int threads = 8;
    constexpr int per_thread = 10000;
    logger& log = logger::instance();
    stress_capture out;
    log.set_output(&out);
    logger::category stress("stress");

    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    // Sized before the threads start: each writer fills only its own element, so no lock is
    // needed, and the test reads them only after the joins.
    std::vector<std::string> ids(threads);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            std::ostringstream id;
            id << std::this_thread::get_id();
            ids[t] = id.str();
            // Writers wait here until all have been created, so their logging overlaps instead of
            // the first ones finishing early.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < per_thread; ++i)
                log.new_msg(stress, logger::warning, "w" + std::to_string(t) + " " + std::to_string(i));
            // Counted after the thread's last message, so the flush loop below cannot end while a
            // writer still has lines to log.
            done.fetch_add(1);
        });
    }
    go.store(true);
    // A second flusher competes with the logger's own thread.
    while (done.load() < threads)
        log.flush_p();
    for (auto& w : writers)
        w.join();
    // The loop's last flush may have begun before the final messages came in, so one more follows
    // the joins. The output is then detached before `out`, whose address the log was given, goes
    // out of scope.
    log.flush_p();
    log.set_output(nullptr);

    std::map<std::string, int> writer_of_id;
    for (int t = 0; t < threads; ++t)
        writer_of_id[ids[t]] = t;

    // next[t] is the number expected from writer t. After "w3 41" only "w3 42" passes: a lost line
    // makes seq too high, a repeated one too low.
    std::vector<int> next(threads, 0);
    int total = 0;
    for (const auto& line : out.lines()) {
        auto fields = split_fields(line);
        ASSERT_EQ(fields.size(), 5u) << line;
        if (fields[3] != "stress")
            continue; // someone else's message
        ++total;
        ASSERT_EQ(fields[0].size(), 19u) << line; // YYYYMMDD:HHMMSS.mmm
        EXPECT_EQ(fields[2], "warning");
        ASSERT_EQ(fields[4].back(), '\n') << line;
        std::istringstream text(fields[4]);
        std::string who;
        int seq = -1;
        text >> who >> seq;
        ASSERT_EQ(who.size(), 2u) << line;
        // One digit names the writer, which holds for 8 threads ("w0" to "w7"). With more than
        // ten, the size check above would fail.
        int t = who[1] - '0';
        ASSERT_TRUE(t >= 0 && t < threads) << line;
        EXPECT_EQ(writer_of_id.at(fields[1]), t) << "thread field of " << line;
        ASSERT_EQ(seq, next[t]) << "thread " << t << " out of order";
        ++next[t];
    }
    EXPECT_EQ(total, threads * per_thread);
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], per_thread) << "thread " << t;
}

} // namespace
