// trel as a process: lines piped in and given on its command line, each run
// in its own temporary home and working directory.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace {

class Process : public ::testing::Test {
protected:
    treld_test::finished trel(const std::vector<std::string>& args, const std::string& input)
    {
        std::vector<std::string> all{TREL_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        return treld_test::run(all, home.path(), cwd.path(), input);
    }
    treld_test::finished probe(const std::vector<std::string>& args, const std::string& input)
    {
        std::vector<std::string> all{TREL_PROBE};
        all.insert(all.end(), args.begin(), args.end());
        return treld_test::run(all, home.path(), cwd.path(), input);
    }

    trel::testkit::temp_dir home;
    trel::testkit::temp_dir cwd;
};

TEST_F(Process, PipedLinesRunWithoutPromptUntilExitOrQuit)
{
    for (const char* input : {"exit\nbogus > x\n", "  quit\n", "e\n", "bogus\n\nquit  now\n"}) {
        const auto r = trel({}, input);
        EXPECT_EQ(r.status, 0) << input;
        EXPECT_EQ(r.output, "") << input;
    }
    // Nothing after exit ran: the redirection of the next line made no file.
    EXPECT_FALSE(std::ifstream(cwd / "x").is_open());
}

TEST_F(Process, EndOfInputEnds)
{
    const auto r = trel({}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
}

TEST_F(Process, AnUnknownCommandDoesNothing)
{
    const auto r = trel({}, "bogus words\nlist\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
}

TEST_F(Process, ARedirectionToAnUnwritablePathIsAnErrorAndTheCommandDoesNotRun)
{
    // Had exit run, the second line would not have.
    const auto r = trel({}, "exit > missing/a\nquit > " + cwd.path() + "\nexit > out\n");
    EXPECT_EQ(r.output, "ERROR: cannot open 'missing/a': No such file or directory\n"
                        "ERROR: cannot open '" + cwd.path() + "': Is a directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::ifstream(cwd / "out").is_open());
}

TEST_F(Process, GivenLinesRunInTurn)
{
    // "connect" first (not a command of this program yet), then each group.
    const auto r = trel({"--", "exit", "--", "quit"}, "bogus > x\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(trel({"--help"}, "").status, 0);
}

TEST_F(Process, AnArgumentErrorLetsTheNextLineRun)
{
    const auto piped = probe({}, "probe args\nprobe args x -t=2\nprobe args y -t\nprobe args z\n");
    EXPECT_EQ(piped.output, "value expected for text\nx\nx\nvalue expected for -t\nz\n");
    EXPECT_EQ(piped.status, 1);

    const auto given = probe({"--", "probe", "args", "a", "--", "probe", "args", "--", "probe", "args", "b"}, "");
    EXPECT_EQ(given.output, "a\nvalue expected for text\nb\n");
    EXPECT_EQ(given.status, 1);
}

TEST_F(Process, ExitStatus)
{
    EXPECT_EQ(probe({"--", "probe", "args", "a"}, "").status, 0);
    EXPECT_EQ(probe({}, "probe args a\nexit\nprobe fail\n").status, 0);

    const auto failed = probe({"--", "probe", "fail", "--", "probe", "args", "after"}, "");
    EXPECT_EQ(failed.output, "ERROR: it failed\nafter\n");
    EXPECT_EQ(failed.status, 1);

    const auto piped = probe({}, "probe fail\nprobe args after\n");
    EXPECT_EQ(piped.output, "ERROR: it failed\nafter\n");
    EXPECT_EQ(piped.status, 1);

    const auto thrown = probe({}, "probe throw\nprobe args after\n");
    EXPECT_EQ(thrown.output, "it broke\nafter\n");
    EXPECT_EQ(thrown.status, 1);
}

TEST_F(Process, AFailureOutsideEveryLineEndsTheProgramWithAnErrorLine)
{
    const auto failed = probe({"--fail-at-start"}, "exit\n");
    EXPECT_EQ(failed.output, "ERROR: start failed\n");
    EXPECT_EQ(failed.status, 1);
    const auto odd = probe({"--fail-at-start-oddly"}, "exit\n");
    EXPECT_EQ(odd.output, "ERROR: unknown failure\n");
    EXPECT_EQ(odd.status, 1);
}

TEST_F(Process, RedirectedOutputGoesToAFileInTheWorkingDirectory)
{
    const auto r = probe({}, "probe args hi -t=2 > out.txt\n");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(treld_test::read_file(cwd / "out.txt"), "hi\nhi\n");
}

TEST_F(Process, PasswordsGivenAsArgumentsAreHiddenFromProcessListings)
{
    const auto r = probe({"db", "-p=s3cret", "--password=pw", "-u=ann", "--", "probe", "cmdline"}, "");
    EXPECT_EQ(r.output, std::string(TREL_PROBE) + " db -p=****** --password=** -u=ann -- probe cmdline \n");
}

} // namespace
