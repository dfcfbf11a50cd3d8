// select at a terminal against a live treld: Tab completion of a query,
// the paging question and its answers (c, Enter, q, a, a number, ^C), no
// questions when the output is redirected, and objects erased by another client while the pages are
// read.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "client/odb.h"
#include "shell/terminal/tests/pty_harness.h"
#include "shell/tests/query_fixture.h"

namespace query_terminal_test {

using namespace orvane_admin::testkit;
using namespace std::chrono_literals;
using shell_server_test::shared_server;
using trel::testkit::temp_dir;

const std::string ask_tail = "Continue (c), stop (q or interrupt), all objects (a) or type number of objects:";

std::string question(int printed, int count, const std::string& percent)
{
    return std::to_string(printed) + " of " + std::to_string(count) + " selected objects (" + percent + "%). " +
           ask_tail;
}

// trel on a terminal of its own, logged in as root to a database.
struct session {
    // With `output`, the program's standard output goes to that file of
    // the working directory instead of the terminal.
    explicit session(const std::string& database, const std::string& output = "")
        : prompt("trel root@" + database + "> ")
    {
        std::vector<std::string> args{
            TREL_PROGRAM, database, "-u=root", "-h=127.0.0.1", "-P=" + std::to_string(shared_server().port()), "-p"};
        if (!output.empty())
            args.insert(args.begin(), {"/bin/sh", "-c", "exec \"$@\" > " + output, "sh"});
        term.spawn(args, {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "TZ=UTC", "HOME=" + dir.path()}, dir.path());
    }
    bool log_in()
    {
        if (!term.wait_for("password: ", 10s))
            return false;
        term.send(shared_server().root_password() + "\r");
        return term.wait_for(prompt, 10s);
    }
    // The ids shown since the last call.
    std::size_t ids_shown()
    {
        static const std::regex id("[0-9a-f]{16}");
        const std::string shown = term.take();
        return static_cast<std::size_t>(
            std::distance(std::sregex_iterator(shown.begin(), shown.end(), id), std::sregex_iterator()));
    }
    std::string screen() const { return testing::PrintToString(term.screen()); }

    temp_dir dir;
    pty term;
    std::string prompt;
};

TEST(QueryTerminal, TheQuestionAndItsAnswers)
{
    session s(query_test::seeded("q_people"));
    ASSERT_TRUE(s.log_in()) << s.screen();

    // Tab completes the command's query: "<", the rest of the class and
    // ">" (the editor echoes each character on its own, so the count is
    // the proof that the line was completed).
    s.term.send("count\t");
    ASSERT_TRUE(s.term.wait_for("<", 10s)) << s.screen();
    s.term.send("Poi\t");
    ASSERT_TRUE(s.term.wait_for("t", 10s)) << s.screen();
    s.term.send("\t");
    ASSERT_TRUE(s.term.wait_for(">", 10s)) << s.screen();
    s.term.send("()\r");
    ASSERT_TRUE(s.term.wait_for("\r\n25\r\n" + s.prompt, 10s)) << s.screen();
    s.term.take();

    // After a page of 20 the question; c and Enter give one more each, q
    // ends the run.
    s.term.send("select <Point>() -o\r");
    ASSERT_TRUE(s.term.wait_for(question(20, 25, "80"), 10s)) << s.screen();
    EXPECT_EQ(s.ids_shown(), 20u);
    s.term.send("c");
    ASSERT_TRUE(s.term.wait_for(question(21, 25, "84"), 10s)) << s.screen();
    s.term.send("\r");
    ASSERT_TRUE(s.term.wait_for(question(22, 25, "88"), 10s)) << s.screen();
    EXPECT_EQ(s.ids_shown(), 2u);
    s.term.send("q");
    ASSERT_TRUE(s.term.wait_for(s.prompt, 10s)) << s.screen();
    EXPECT_EQ(s.ids_shown(), 0u);

    // A number: that many before the next question; "a": the rest.
    s.term.send("select <Point>() -o\r");
    ASSERT_TRUE(s.term.wait_for(question(20, 25, "80"), 10s)) << s.screen();
    s.ids_shown();
    s.term.send("3\r");
    ASSERT_TRUE(s.term.wait_for(question(23, 25, "92"), 10s)) << s.screen();
    EXPECT_EQ(s.ids_shown(), 3u);
    s.term.send("a");
    ASSERT_TRUE(s.term.wait_for(s.prompt, 10s)) << s.screen();
    EXPECT_EQ(s.ids_shown(), 2u);

    // ^C at the question ends the run, not the shell: the question's rows
    // (two in the 80-column window) are wiped, the run reported as
    // interrupted on a row of its own.
    s.term.send("select <Point>() -o -m=5\r");
    ASSERT_TRUE(s.term.wait_for(question(5, 25, "20"), 10s)) << s.screen();
    s.ids_shown();
    s.term.send("\x03");
    ASSERT_TRUE(s.term.wait_for("\033[1A\033[0G\033[0JERROR: Interrupted.\r\n" + s.prompt, 10s)) << s.screen();
    EXPECT_EQ(s.ids_shown(), 0u);

    // Redirected: no question, every result in the file.
    s.term.take();
    s.term.send("select <Point>() -o > ids.txt\r");
    ASSERT_TRUE(s.term.wait_for(s.prompt, 10s)) << s.screen();
    EXPECT_EQ(s.term.take().find(ask_tail), std::string::npos) << s.screen();
    EXPECT_EQ(query_test::lines_of(treld_test::read_file(s.dir / "ids.txt")).size(), 25u);

    s.term.send("exit\r");
    EXPECT_EQ(s.term.wait_exit(90s), 0);
}

// Standard output sent to a file at a terminal: the results go to the
// file whole and unpaged, the prompt and the echo stay on the screen, and
// typed lines are never taken for answers.
TEST(QueryTerminal, OutputSentToAFileIsNeverPaged)
{
    session s(query_test::seeded("q_people"), "out.txt");
    ASSERT_TRUE(s.log_in()) << s.screen();
    s.term.send("select <Point>() -o\r");
    ASSERT_TRUE(s.term.wait_for(s.prompt, 10s)) << s.screen();
    s.term.send("count <Point>()\r");
    ASSERT_TRUE(s.term.wait_for(s.prompt, 10s)) << s.screen();
    s.term.send("exit\r");
    EXPECT_EQ(s.term.wait_exit(90s), 0) << s.screen();

    const std::vector<std::string> lines = query_test::lines_of(treld_test::read_file(s.dir / "out.txt"));
    ASSERT_EQ(lines.size(), 26u) << testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "25");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\033'), std::string::npos) << line;
        EXPECT_EQ(line.find("trel "), std::string::npos) << line;
    }
    EXPECT_EQ(s.term.screen().find(ask_tail), std::string::npos) << s.screen();
}

// Another client erases the selected objects while the first page waits
// for its answer: the run ends with what the server still delivers, and
// the shell takes the next line.
TEST(QueryTerminal, AnEraseByAnotherClientDuringPagingEndsTheRun)
{
    const std::uint64_t points = 10050;
    const std::string& db = query_test::seeded("q_vanish", points);
    session s(db);
    ASSERT_TRUE(s.log_in()) << s.screen();
    s.term.take();
    s.term.send("select <Point>() -o\r");
    ASSERT_TRUE(s.term.wait_for(question(20, static_cast<int>(points), "0.199"), 10s)) << s.screen();
    s.ids_shown();
    {
        auto other = shared_server().root_client(db);
        other->query(trel::obj_ref(), "erase <Point>()", 0u);
        ASSERT_EQ(other->count("Point"), 0u);
    }
    s.term.send("a");
    ASSERT_TRUE(s.term.wait_for(s.prompt, 60s)) << s.screen();
    EXPECT_LE(s.ids_shown(), static_cast<std::size_t>(points - 20));
    s.term.send("count <Point>()\r");
    EXPECT_TRUE(s.term.wait_for("0\r\n" + s.prompt, 10s)) << s.screen();
    s.term.send("exit\r");
    EXPECT_EQ(s.term.wait_exit(90s), 0);
}

} // namespace query_terminal_test
