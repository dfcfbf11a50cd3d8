// Output that cannot be written is never lost silently: with standard
// output on a full disk (/dev/full), closed, or a file the size limit stops,
// every command that writes there (queries in each format, listings, class
// printing, backup, help, version) says so with one ERROR line on standard
// error, and the run ends with status 1: for lines given as arguments and
// for lines piped in.
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/tests/live_server.h"
#include "shell/tests/seed/seed.h"
#include "shell/tests/trel_process.h"
#include "testing/temp_dir.h"

namespace lost_output_test {

using namespace std::chrono_literals;
using shell_server_test::shared_server;
using shell_server_test::trel_runner;
using shell_signal_test::standard_output;
using shell_signal_test::trel_process;
using trel::testkit::temp_dir;

// A database of points of this test's own.
const std::string& points_database()
{
    static const std::string name = [] {
        const auto seeded = shell_server_test::seed_database(shared_server(), "lost_output", 30);
        if (seeded.status != 0)
            throw std::runtime_error("seeding failed: " + seeded.output);
        return std::string("lost_output");
    }();
    return name;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

struct sink {
    const char* name;
    standard_output output;
    rlim_t limit;
    const char* why;
};

const sink sinks[] = {
    {"a full disk", {standard_output::file, "/dev/full"}, RLIM_INFINITY, "No space left on device"},
    {"a closed standard output", {standard_output::closed, ""}, RLIM_INFINITY, "it is closed"},
    {"a file the size limit stops", {standard_output::file, "out.txt"}, 0, "the file would grow beyond the size limit"},
};

// The one ERROR line of a command whose output was lost.
std::string lost(const std::string& line, const char* why)
{
    if (line == "backup")
        return std::string("ERROR: Backup failed: cannot write the backup to the command's output: ") + why;
    return std::string("ERROR: Output lost: cannot write to standard output: ") + why + ".";
}

// Runs the lines as given lines after a login to the database, standard
// output in the sink; each prints one ERROR line, in their order.
void expect_each_line_lost(const std::string& database, const std::vector<std::string>& lines)
{
    for (const sink& s : sinks) {
        SCOPED_TRACE(s.name);
        const temp_dir home;
        std::vector<std::string> args{
            TREL_PROGRAM,        database, "-u=root", "-h=127.0.0.1", "-P=" + std::to_string(shared_server().port()),
            "--password_file=pw"};
        std::vector<std::string> expected;
        for (const std::string& line : lines) {
            args.push_back("--");
            args.push_back(line);
            expected.push_back(lost(line, s.why));
        }
        {
            std::ofstream(home / "pw") << shared_server().root_password() << "\n";
        }
        trel_process trel(args, home.path(), home.path(), s.limit, s.output);
        trel.close_input();
        EXPECT_EQ(trel.wait_exit(60s), 1) << trel.output();
        EXPECT_EQ(lines_of(trel.output()), expected) << trel.output();
    }
}

TEST(LostOutput, EachGivenLineWhoseOutputIsLostSaysSo)
{
    expect_each_line_lost(points_database(),
                          {"select <Point>()", "select <Point>() -f=list", "select <Point>() -f=simple",
                           "select <Point>() -f=xml", "select <Point>() -o", "select <Point>() --meta_data",
                           "count <Point>()", "list classes", "list indices", "print class .*",
                           "print class .* -l=c++ -i", "print class .* -l=js", "backup", "help", "help select",
                           "version"});
    expect_each_line_lost("trel::server",
                          {"list users", "list groups", "list databases", "dbconfig list trel::server --all"});
}

// Piped lines: the line the login prints is lost as well, and says so
// before the lines run.
TEST(LostOutput, PipedLinesWhoseOutputIsLostSaySo)
{
    const temp_dir home;
    std::vector<std::string> args{TREL_PROGRAM};
    for (const std::string& a : trel_runner::login_args(shared_server(), points_database()))
        args.push_back(a);
    trel_process trel(args, home.path(), home.path(), RLIM_INFINITY, {standard_output::file, "/dev/full"});
    trel.write(shared_server().root_password() + "\ncount <Point>()\nlist classes\nhelp exit\n");
    trel.close_input();
    EXPECT_EQ(trel.wait_exit(60s), 1) << trel.output();
    const std::string line = lost("", "No space left on device");
    EXPECT_EQ(lines_of(trel.output()), (std::vector<std::string>{line, line, line, line})) << trel.output();
}

} // namespace lost_output_test
