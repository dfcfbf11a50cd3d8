// Log outputs: standard output, one file, and rolling files with their
// limits, names and failures.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutputFile.h"
#include "error/LogOutputStdOut.h"
#include "error/RollingLogOutputFile.h"
#include "testing/temp_dir.h"

namespace {

using namespace trel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 2022-04-25 21:55:04 UTC.
constexpr std::time_t t0 = 1650923704;

// Binary mode keeps the bytes as written. A file that cannot be opened reads as empty text.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names of the files in a directory, sorted.
std::vector<std::string> file_names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order. Once sorted, a numbered name comes first: ".1.log"
    // before ".log", as 1 sorts before l.
    std::sort(names.begin(), names.end());
    return names;
}

// An entry whose line is its message, so file contents are exact.
class line : public LogEntry {
public:
    explicit line(const std::string& text) : LogEntry(text) {}
    // These entries go to the outputs without passing a Log, and an entry that was never logged
    // has an empty to_string(); hence the override.
    std::string to_string() const override { return message(); }
};

// Clocks the test moves by hand.
struct fake_clocks {
    std::time_t calendar = t0;
    std::chrono::steady_clock::time_point elapsed{};

    // Both functions capture this, so changing a member moves the clock of an output already open.
    // The object must outlive that output and stay where it is.
    RollingLogOutputFile::clocks get()
    {
        return {[this] { return calendar; }, [this] { return elapsed; }};
    }
};

// File names are local times: the tests run in UTC.
class rolling : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            _saved_tz = tz;
        // POSIX form of a zone named UTC with offset 0. tzset() makes the C library take it up for
        // the local times in file names.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override
    {
        // An empty TZ is itself a setting and not the same as none, so the optional keeps the two
        // apart and an unset variable is unset again.
        if (_saved_tz)
            setenv("TZ", _saved_tz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    trel::testkit::temp_dir dir;
    fake_clocks clocks;

private:
    std::optional<std::string> _saved_tz;
};

TEST(log_output, stdout_writes_whole_lines)
{
    LogOutputStdOut out;
    Log log("info");
    // The log is given the address of a local, which is declared first and so destroyed last.
    log.add_output(&out);
    const LogEntry first("first");
    // The newline in the message is written as a backslash and n, so two entries make exactly two
    // lines.
    const LogEntry second("two\nlines");
    ::testing::internal::CaptureStdout();
    log(first);
    log(second);
    const std::string written = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, "info|" + static_cast<std::string>(first.timestamp()) + "|first\ninfo|" +
                           static_cast<std::string>(second.timestamp()) + "|two\\nlines\n");
}

TEST(log_output, file_truncates_and_writes_each_line_at_once)
{
    trel::testkit::temp_dir dir;
    const std::string path = dir / "server.log";
    std::ofstream(path) << "left from before\n";
    {
        LogOutputFile out(path);
        EXPECT_EQ(read_file(path), "") << "truncated when opened";
        out.output(line("one"));
        // Read through a second handle while the output is still open, so the line must have left
        // the stream's buffer.
        EXPECT_EQ(read_file(path), "one\n") << "on disk before the next line";
        out.output(line("two"));
        EXPECT_EQ(read_file(path), "one\ntwo\n");
    }
    EXPECT_EQ(read_file(path), "one\ntwo\n");
}

TEST(log_output, file_that_cannot_be_opened_loses_lines_quietly)
{
    trel::testkit::temp_dir dir;
    const int descriptors = trel::testkit::open_descriptor_count();
    {
        LogOutputFile missing_dir(dir / "no/such/dir/server.log");
        EXPECT_NO_THROW(missing_dir.output(line("lost")));
        LogOutputFile none;
        EXPECT_NO_THROW(none.output(line("lost")));
    }
    // The missing parent directories are not created on the way.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(trel::testkit::open_descriptor_count(), descriptors);
}

TEST_F(rolling, line_limit_three_names_and_contents)
{
    {
        RollingLogOutputFile out(directory(dir.path()), "trel.", 3, -1, ".log", clocks.get());
        EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"trel.20220425-215504.log"})
            << "the first file is opened at once";
        for (int i = 1; i <= 13; ++i) {
            // Each new file a second later.
            clocks.calendar = t0 + (i - 1) / 4;
            out.output(line("line " + std::to_string(i)));
        }
    }
    const std::vector<std::string> expected_names{"trel.20220425-215504.log", "trel.20220425-215505.log",
                                                  "trel.20220425-215506.log"};
    ASSERT_EQ(file_names(dir.path()), expected_names);
    // The first file takes 4 lines, every later one 5.
    EXPECT_EQ(read_file(dir / expected_names[0]), "line 1\nline 2\nline 3\nline 4\n");
    EXPECT_EQ(read_file(dir / expected_names[1]), "line 5\nline 6\nline 7\nline 8\nline 9\n");
    EXPECT_EQ(read_file(dir / expected_names[2]), "line 10\nline 11\nline 12\nline 13\n");
}

TEST_F(rolling, line_limits_per_file)
{
    struct row {
        int limit;
        std::vector<int> lines_per_file; // for 12 lines
    };
    // The first file takes limit + 1 lines and later ones limit + 2, as if the line that opens a
    // new file were not counted. With limit 1 the 12 lines fall as 2, 3, 3, 3 and a last 1. A
    // limit of -1 turns the test off.
    const std::vector<row> rows{
        {0, {1, 2, 2, 2, 2, 2, 1}},
        {1, {2, 3, 3, 3, 1}},
        {5, {6, 6}},
        {11, {12}},
        {-1, {12}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.limit);
        trel::testkit::temp_dir d;
        {
            RollingLogOutputFile out(directory(d.path()), "t.", r.limit, -1, ".log", clocks.get());
            for (int i = 0; i < 12; ++i)
                out.output(line("x"));
        }
        // All in one second: the files are t.<time>.log, then .1, .2, ...
        std::vector<int> counts;
        // Walks the names until one is missing, which gives the files in the order they were
        // opened; file_names sorts differently. The size check at the end finds files outside this
        // series.
        for (std::size_t k = 0;; ++k) {
            const std::string name = "t.20220425-215504" + (k ? "." + std::to_string(k) : std::string()) + ".log";
            if (!fs::exists(d / name))
                break;
            const std::string text = read_file(d / name);
            counts.push_back(static_cast<int>(std::count(text.begin(), text.end(), '\n')));
        }
        EXPECT_EQ(counts, r.lines_per_file);
        EXPECT_EQ(file_names(d.path()).size(), r.lines_per_file.size());
    }
}

TEST_F(rolling, two_files_in_one_second_keep_both)
{
    {
        RollingLogOutputFile out(directory(dir.path()), "trel.", -1, -1, ".log", clocks.get());
        out.output(line("first file"));
        // roll() changes files at once, with both limits off. The clock stands still, so the
        // second and third files need a number to keep their names apart.
        out.roll();
        out.output(line("second file"));
        out.roll();
        out.output(line("third file"));
        // A new second has a free plain name, so no number is needed.
        clocks.calendar = t0 + 1;
        out.roll();
        out.output(line("next second"));
    }
    EXPECT_EQ(file_names(dir.path()),
              (std::vector<std::string>{"trel.20220425-215504.1.log", "trel.20220425-215504.2.log",
                                        "trel.20220425-215504.log", "trel.20220425-215505.log"}));
    EXPECT_EQ(read_file(dir / "trel.20220425-215504.log"), "first file\n");
    EXPECT_EQ(read_file(dir / "trel.20220425-215504.1.log"), "second file\n");
    EXPECT_EQ(read_file(dir / "trel.20220425-215504.2.log"), "third file\n");
    EXPECT_EQ(read_file(dir / "trel.20220425-215505.log"), "next second\n");
}

TEST_F(rolling, file_of_an_earlier_run_is_not_truncated)
{
    std::ofstream(dir / "trel.20220425-215504.log") << "earlier run\n";
    // Both the plain name and .1 are taken, so the new output has to go on to .2.
    std::ofstream(dir / "trel.20220425-215504.1.log") << "earlier run, second file\n";
    {
        RollingLogOutputFile out(directory(dir.path()), "trel.", -1, -1, ".log", clocks.get());
        out.output(line("this run"));
    }
    EXPECT_EQ(read_file(dir / "trel.20220425-215504.log"), "earlier run\n");
    EXPECT_EQ(read_file(dir / "trel.20220425-215504.1.log"), "earlier run, second file\n");
    EXPECT_EQ(read_file(dir / "trel.20220425-215504.2.log"), "this run\n");
}

TEST_F(rolling, time_limit_is_elapsed_time)
{
    struct row {
        int max_ms;
        std::chrono::milliseconds after; // elapsed since the file was opened
        bool new_file;
    };
    // Limits are tried at the deadline and one millisecond past it, since the file changes only
    // when the deadline is exceeded. 2147483647 is the largest 32-bit int, so adding it to a start
    // needs the wider range of the chrono types.
    const std::vector<row> rows{
        {1000, 0ms, false},
        {1000, 999ms, false},
        {1000, 1000ms, false}, // not yet later than the deadline
        {1000, 1001ms, true},
        {0, 0ms, false},
        {0, 1ms, true},
        // The server's four hours: no overflow in the deadline.
        {14400000, 14400000ms, false},
        {14400000, 14400001ms, true},
        {2147483647, std::chrono::milliseconds(2147483647), false},
        {2147483647, std::chrono::milliseconds(2147483648), true},
        {-1, std::chrono::hours(24 * 365), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.max_ms << " ms limit, " << r.after.count() << " ms later");
        trel::testkit::temp_dir d;
        fake_clocks c;
        // With a start other than zero, a deadline reckoned from the clock's zero instead of from
        // the opening would fail rows such as 1000 ms with 0 ms elapsed: 5000 is already past
        // 1000.
        c.elapsed += 5s; // any start
        {
            RollingLogOutputFile out(directory(d.path()), "t.", -1, r.max_ms, ".log", c.get());
            out.output(line("at open"));
            c.elapsed += r.after;
            // One second on, so a new file gets a name of its own without a number.
            c.calendar += 1;
            out.output(line("later"));
        }
        if (r.new_file) {
            EXPECT_EQ(file_names(d.path()),
                      (std::vector<std::string>{"t.20220425-215504.log", "t.20220425-215505.log"}));
            EXPECT_EQ(read_file(d / "t.20220425-215504.log"), "at open\n");
            EXPECT_EQ(read_file(d / "t.20220425-215505.log"), "later\n");
        } else {
            EXPECT_EQ(file_names(d.path()), std::vector<std::string>{"t.20220425-215504.log"});
            EXPECT_EQ(read_file(d / "t.20220425-215504.log"), "at open\nlater\n");
        }
    }
}

TEST_F(rolling, deadline_restarts_with_each_file_and_line_test_comes_first)
{
    {
        // Counted from the start, the second file opens at 1500 ms, so its deadline is 2500 ms.
        // Line d at 2400 is in time, line e at 2600 is not. Nothing is opened in second 06, when d
        // is written, which is why the names go from 05 to 07.
        RollingLogOutputFile out(directory(dir.path()), "t.", 1, 1000, ".log", clocks.get());
        out.output(line("a")); // n = 0
        out.output(line("b")); // n = 1
        clocks.elapsed += 1500ms;
        clocks.calendar += 1;
        // Both limits are passed: one new file, not two.
        out.output(line("c"));
        clocks.elapsed += 900ms;
        clocks.calendar += 1;
        out.output(line("d")); // the deadline started with the new file
        clocks.elapsed += 200ms;
        clocks.calendar += 1;
        out.output(line("e")); // line test: n = 1, not over; time test: over
    }
    EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"t.20220425-215504.log", "t.20220425-215505.log",
                                                                 "t.20220425-215507.log"}));
    EXPECT_EQ(read_file(dir / "t.20220425-215504.log"), "a\nb\n");
    EXPECT_EQ(read_file(dir / "t.20220425-215505.log"), "c\nd\n");
    EXPECT_EQ(read_file(dir / "t.20220425-215507.log"), "e\n");
}

TEST_F(rolling, without_limits_one_file_for_ever)
{
    {
        RollingLogOutputFile out(directory(dir.path()), "trel.", -1, -1, ".log", clocks.get());
        for (int i = 0; i < 1000; ++i) {
            // A thousand hours pass, yet the single file holds all 1000 lines of 2 bytes.
            clocks.elapsed += std::chrono::hours(1);
            clocks.calendar += 3600;
            out.output(line("x"));
        }
    }
    ASSERT_EQ(file_names(dir.path()), std::vector<std::string>{"trel.20220425-215504.log"});
    EXPECT_EQ(read_file(dir / "trel.20220425-215504.log").size(), 2000u);
}

TEST_F(rolling, default_output_has_no_file_and_never_rolls)
{
    const int descriptors = trel::testkit::open_descriptor_count();
    RollingLogOutputFile out;
    for (int i = 0; i < 100; ++i)
        EXPECT_NO_THROW(out.output(line("lost")));
    EXPECT_EQ(trel::testkit::open_descriptor_count(), descriptors);
}

TEST_F(rolling, directory_that_appears_later_gets_the_next_file)
{
    const std::string sub = dir / "logs";
    const int descriptors = trel::testkit::open_descriptor_count();
    {
        // The directory is missing, so the first open fails without an exception and the output
        // stays usable. Lost lines still count: with limit 1, two of them bring the third line to
        // a new file.
        RollingLogOutputFile out(directory(sub), "trel.", 1, -1, ".log", clocks.get());
        out.output(line("lost 1"));
        out.output(line("lost 2"));
        ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
        clocks.calendar += 1;
        out.output(line("kept 3")); // over the limit: a new file, which now opens
        out.output(line("kept 4"));
    }
    EXPECT_EQ(file_names(sub), std::vector<std::string>{"trel.20220425-215505.log"});
    EXPECT_EQ(read_file(fs::path(sub) / "trel.20220425-215505.log"), "kept 3\nkept 4\n");
    EXPECT_EQ(trel::testkit::open_descriptor_count(), descriptors);
}

TEST_F(rolling, entries_of_categories_become_lines)
{
    {
        // No clocks are given, so the test cannot know the file name beforehand and takes names[0]
        // from the directory. 14400000 ms are four hours, and one line is far below the line
        // limit, so a single file is expected.
        RollingLogOutputFile out(directory(dir.path()), "trel.", 100000, 14400000, ".log");
        Log log("trace");
        log.add_output(&out);
        const LogEntry e("Starting message loop");
        log(e);
        const std::vector<std::string> names = file_names(dir.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(read_file(dir / names[0]),
                  "trace|" + static_cast<std::string>(e.timestamp()) + "|Starting message loop\n");
    }
}

} // namespace
