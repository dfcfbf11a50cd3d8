/*
 * Tests the one logger of the process along the path of a message: new_msg() queues it, a
 * background thread hands it to the sinks and, if the filters want it, writes the formatted line
 * to the output. The fixture puts a capturing output in place and takes its settings back after
 * each test, since they would otherwise carry over. Tests either flush and then look, poll until
 * the thread has written, or switch to synchronous writing. The exit test runs in a child process,
 * because it ends the process.
 */
#include "platform/logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using trel::logger;

// Collects the written lines; the logger calls it from its flush thread.
class capture : public logger::output {
public:
    void write(const std::string& line) override {
        // Lines arrive on the flush thread while the test thread may be in lines_with(), so both
        // take the mutex.
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // The lines whose text field starts with `marker` (other code, such as a
    // started program's reader thread, may log at the same time).
    std::vector<std::string> lines_with(const std::string& marker) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        // Looks for a bar followed by the marker anywhere in the line, so a marker should not
        // begin like a level or category name, which also follow a bar.
        for (const auto& l : lines_)
            if (l.find("|" + marker) != std::string::npos)
                found.push_back(l);
        return found;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// What a sink was given for one message. The category and level are kept as addresses, so a test
// can check identity and not just the name; they must still be alive when compared.
struct seen {
    const logger::category* cat;
    const logger::level* lvl;
    std::string text;
    std::thread::id thread;
    std::int64_t time_ns;
};

class recorder : public logger::sink {
public:
    void message(const logger::category& cat, const logger::level& lvl, const std::string& text,
                 std::thread::id thread, std::int64_t time_ns) override {
        std::lock_guard lock(mutex_);
        // Keeps only the texts of this file's sink test, as other threads may log through the same
        // logger meanwhile.
        if (text.rfind("sink-", 0) == 0)
            messages_.push_back({&cat, &lvl, text, thread, time_ns});
    }
    // Returns a copy, so the caller can go through it without holding the mutex.
    std::vector<seen> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<seen> messages_;
};

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Runs one step past the last character so that the final field is added too. "a||b" gives
    // three fields, the middle one empty, and an empty line gives one empty field.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == sep) {
            fields.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

// The logger is process-wide: every test puts its settings back.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Messages still queued go to the previous output first and do not turn up in this test's
        // capture.
        log().flush_p();
        log().set_output(&out);
    }
    void TearDown() override {
        // Flushed while `out` is still the output, so lines of this test end up there. Only then
        // are `out` and `sink` detached, which has to happen before they are destroyed with the
        // fixture.
        log().flush_p();
        log().set_output(nullptr);
        // Called after each test, including those that never added the sink.
        log().remove_sink(&sink);
        log().set_synchronous(false);
        log().clear_filters();
    }
    static logger& log() { return logger::instance(); }

    capture out;
    recorder sink;
};

TEST_F(LoggerTest, FormatsFiveFieldsWithMillisecondsAndLocalTime) {
    const char* old_tz = std::getenv("TZ");
    // Copied, since the setenv below may replace the text that getenv pointed to.
    std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again, so that local time is UTC and the expected stamps hold on
    // any machine.
    tzset();
    logger::category db("database");
    const std::int64_t second = 1700000000; // 2023-11-14 22:13:20 UTC
    struct format_case {
        std::int64_t time_ns;
        const char* stamp;
    };
    // Milliseconds are cut and not rounded: 999,999,999 ns shows as .999. One millisecond before
    // the epoch has to round down to second -1, giving 23:59:59 with .999.
    const format_case cases[] = {
        {second * 1'000'000'000 + 5'000'000, "20231114:221320.005"},
        {second * 1'000'000'000 + 999'999'999, "20231114:221320.999"},
        {second * 1'000'000'000, "20231114:221320.000"},
        {-1'000'000, "19691231:235959.999"}, // before the epoch: no negative milliseconds
    };
    std::thread::id self = std::this_thread::get_id();
    // The text of a thread id is up to the library, so the expected value is made by streaming the
    // id the same way.
    std::ostringstream self_text;
    self_text << self;
    for (const auto& c : cases) {
        // A bar in the text is written as it is. It is the last field, so the first four bars
        // still mark the other fields.
        EXPECT_EQ(logger::format_line(db, logger::warning, "disk a|b", self, c.time_ns),
                  std::string(c.stamp) + "|" + self_text.str() + "|warning|database|disk a|b\n");
    }
    EXPECT_EQ(logger::format_line(logger::default_category, logger::fatal, "x", std::thread::id(),
                                  second * 1'000'000'000),
              "20231114:221320.000|thread::id of a non-executing thread|fatal|default|x\n");
    // An unset TZ must become unset again, as an empty value would not mean the same.
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(LoggerTest, LevelAndCategoryNames) {
    const std::pair<const logger::level*, const char*> levels[] = {
        {&logger::debug, "debug"}, {&logger::trace, "trace"},     {&logger::info, "info"},
        {&logger::warning, "warning"}, {&logger::error, "error"}, {&logger::fatal, "fatal"},
    };
    for (const auto& [lvl, name] : levels)
        EXPECT_EQ(lvl->name(), name);
    EXPECT_EQ(logger::default_category.name(), "default");
}

TEST_F(LoggerTest, MessagesOfOneThreadAreWrittenInPushOrderByTheFlushThread) {
    for (int i = 0; i < 3; ++i)
        log().new_msg(logger::default_category, logger::info, "order-" + std::to_string(i));
    // No explicit flush: the background thread writes them.
    std::vector<std::string> lines;
    // Waits up to 500 times 10 ms, about five seconds, and leaves as soon as all three lines are
    // there.
    for (int tries = 0; tries < 500 && lines.size() < 3; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = out.lines_with("order-");
    }
    // Stops here if lines are missing, because the loop below indexes three of them.
    ASSERT_EQ(lines.size(), 3u);
    std::ostringstream self;
    self << std::this_thread::get_id();
    for (int i = 0; i < 3; ++i) {
        auto fields = split(lines[i], '|');
        ASSERT_EQ(fields.size(), 5u) << lines[i];
        // The line names the thread that called new_msg, not the flush thread that wrote it.
        EXPECT_EQ(fields[1], self.str());
        EXPECT_EQ(fields[2], "info");
        EXPECT_EQ(fields[3], "default");
        // The line end belongs to the last field, since split() cuts only at bars.
        EXPECT_EQ(fields[4], "order-" + std::to_string(i) + "\n");
    }
}

TEST_F(LoggerTest, FlushWritesEverythingQueuedBeforeIt) {
    for (int i = 0; i < 100; ++i)
        log().new_msg(logger::default_category, logger::debug, "drain-" + std::to_string(i));
    // flush_p() must return only after the queue is written; the lines are counted right away,
    // without waiting.
    log().flush_p();
    auto lines = out.lines_with("drain-");
    ASSERT_EQ(lines.size(), 100u);
    // Bar and line end around the text make sure that this is message 99 as a whole, at the last
    // place.
    EXPECT_NE(lines.back().find("|drain-99\n"), std::string::npos);
}

TEST_F(LoggerTest, SinksSeeFilteredMessagesThatAreNotWritten) {
    logger::category audit("audit");
    log().add_sink(&sink);
    // Only the default category is to be written from here on; the message in `audit` should reach
    // the sink alone.
    log().add_category_filter(logger::default_category);
    log().new_msg(audit, logger::error, "sink-hidden");
    log().new_msg(logger::default_category, logger::error, "sink-shown");
    // Both messages are handled before the checks and while the local `audit` still exists.
    log().flush_p();

    auto got = sink.messages();
    ASSERT_EQ(got.size(), 2u);
    // The sink gets the caller's own category object, so the addresses are equal.
    EXPECT_EQ(got[0].cat, &audit);
    EXPECT_EQ(got[0].lvl, &logger::error);
    EXPECT_EQ(got[0].text, "sink-hidden");
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());
    EXPECT_EQ(got[1].text, "sink-shown");
    // Two messages may get the same time if the clock is coarse, so equal is allowed.
    EXPECT_LE(got[0].time_ns, got[1].time_ns);

    EXPECT_TRUE(out.lines_with("sink-hidden").empty());
    auto shown = out.lines_with("sink-shown");
    ASSERT_EQ(shown.size(), 1u);
    // The written line carries the time the sink was given.
    EXPECT_EQ(shown[0], logger::format_line(logger::default_category, logger::error, "sink-shown",
                                            got[1].thread, got[1].time_ns));
}

TEST_F(LoggerTest, WantedFollowsBothFilters) {
    logger::category other("other");
    struct wanted_case {
        bool filter_level, filter_category;
        const logger::category* cat;
        const logger::level* lvl;
        bool wanted;
    };
    // Filters, when set, hold `info` and `default_category`.
    const wanted_case cases[] = {
        {false, false, &other, &logger::debug, true},
        {true, false, &other, &logger::info, true},
        {true, false, &other, &logger::error, false},
        {false, true, &logger::default_category, &logger::fatal, true},
        {false, true, &other, &logger::info, false},
        {true, true, &logger::default_category, &logger::info, true},
        {true, true, &logger::default_category, &logger::warning, false},
        {true, true, &other, &logger::info, false},
    };
    for (const auto& c : cases) {
        // Filters add up, so those of the previous row must go first.
        log().clear_filters();
        if (c.filter_level)
            log().add_level_filter(logger::info);
        if (c.filter_category)
            log().add_category_filter(logger::default_category);
        EXPECT_EQ(log().wanted(*c.cat, *c.lvl), c.wanted)
            << c.cat->name() << "/" << c.lvl->name() << " filters " << c.filter_level
            << c.filter_category;
    }
}

TEST_F(LoggerTest, SynchronousLoggerWritesBeforeNewMsgReturns) {
    // No flush follows: the line has to be there when new_msg returns. TearDown switches back to
    // the queue.
    log().set_synchronous(true);
    log().new_msg(logger::default_category, logger::trace, "sync-now");
    EXPECT_EQ(out.lines_with("sync-now").size(), 1u);
}

// Written to standard error so that the exit test can match it.
class to_stderr : public logger::output {
public:
    void write(const std::string& line) override {
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

TEST(LoggerExit, MessageLoggedJustBeforeExitIsWritten) {
    // The logger's thread runs in this process: re-execute rather than fork.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child logs and exits without flushing, so a line still in the queue has to be written
    // during exit. `err` is static because the logger may use it while the process is ending. The
    // bars in the pattern are escaped, as a bare one means "or" in a regular expression.
    EXPECT_EXIT(
        {
            static to_stderr err;
            logger::instance().set_output(&err);
            logger::instance().new_msg(logger::default_category, logger::info, "last words");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\|info\\|default\\|last words");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
