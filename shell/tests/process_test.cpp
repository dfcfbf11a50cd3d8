// trel as a process: lines piped in and given on its command line, each run
// in its own temporary home and working directory.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace {

// Gives each test its own pair of directories and starts a program in them. GoogleTest builds a
// new fixture object for each test, so no file passes from one test to another, but all runs
// inside one test share home and cwd: a file made by one run is still there for the next. Both
// helpers put the program's path in front of the arguments, because the harness takes the whole
// argument list, and hand the input over as one text.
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
    // The four inputs check that lines after exit are not read, that leading and trailing blanks
    // do not matter, that "e" alone is enough for exit, and that blank lines pass without an error
    // or a changed status.
    for (const char* input : {"exit\nbogus > x\n", "  quit\n", "e\n", "\n  \nquit  \n"}) {
        const auto r = trel({}, input);
        EXPECT_EQ(r.status, 0) << input;
        EXPECT_EQ(r.output, "") << input;
    }
    // Nothing after exit ran: the redirection of the next line made no file.
    EXPECT_FALSE(std::ifstream(cwd / "x").is_open());
}

TEST_F(Process, EndOfInputEnds)
{
    // Input that ends before any exit line counts as success.
    const auto r = trel({}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
}

TEST_F(Process, ALineThatNamesNoAvailableCommandIsAnErrorAndTheNextLineRuns)
{
    // Four lines fail in different ways, then exit ends the run. A version that ran after it would
    // print its text and break the exact comparison.
    const auto r = trel({}, "bogus words > x\nlist\nquit now\nversion -f=csv\nexit\nversion\n");
    EXPECT_EQ(r.output, "ERROR: unknown command 'bogus'\n"
                        "ERROR: no command 'list' is available now: list users, list groups, list databases, "
                        "list indices or list classes\n"
                        "ERROR: quit: unexpected argument 'now'\n"
                        "ERROR: version: --format takes list, json, xml or simple, not 'csv'\n");
    // One failed line is enough for status 1, even though exit, the last line to run, succeeded.
    EXPECT_EQ(r.status, 1);
    // The unknown line ran nothing, not even its redirection.
    EXPECT_FALSE(std::ifstream(cwd / "x").is_open());

    // The usage text first: the program's "--help" is help's own switch.
    const auto given = trel({"--help", "--", "bogus", "--", "help", "--all", "--bogus"}, "");
    EXPECT_EQ(given.status, 1);
    // The leading line feed makes sure that the first error begins a line of its own after the
    // usage text.
    const std::string errors = "\nERROR: unknown command 'bogus'\nERROR: help: unknown option '--bogus'\n";
    // Must stop the test here: the sizes are unsigned, so with a shorter output the subtraction
    // below would wrap and substr would throw.
    ASSERT_GT(given.output.size(), errors.size()) << given.output;
    EXPECT_EQ(given.output.substr(given.output.size() - errors.size()), errors);
    // The first "ERROR" of the whole output is the one that begins the expected tail (one past its
    // line feed), so the usage text came without an error before it.
    EXPECT_EQ(given.output.find("ERROR"), given.output.size() - errors.size() + 1) << given.output;
}

TEST_F(Process, ARedirectionToAnUnwritablePathIsAnErrorAndTheCommandDoesNotRun)
{
    // Had exit run, the second line would not have.
    const auto r = trel({}, "exit > missing/a\nquit > " + cwd.path() + "\nexit > out\n");
    // The first path fails because its directory does not exist, the second because it is a
    // directory itself.
    EXPECT_EQ(r.output, "ERROR: cannot open 'missing/a': No such file or directory\n"
                        "ERROR: cannot open '" + cwd.path() + "': Is a directory\n");
    EXPECT_EQ(r.status, 1);
    // The third exit could open its file, which shows that the two lines before it were passed
    // over and that reading went on.
    EXPECT_TRUE(std::ifstream(cwd / "out").is_open());
}

TEST_F(Process, GivenLinesRunInTurn)
{
    // Each group in turn; exit ends them (the login the arguments ask for,
    // here with a port no login could use, is not made: exit needs no
    // server). With several given lines the piped ones never run.
    const auto r = trel({"-P=0", "--", "exit", "--", "quit"}, "bogus > x\n");
    // Status 0 and an empty output also show that no login was tried: port 0 would have been
    // refused with an error.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_FALSE(std::ifstream(cwd / "x").is_open());
    EXPECT_EQ(trel({"--help"}, "").status, 0);
}

TEST_F(Process, AnArgumentErrorLetsTheNextLineRun)
{
    // The first line lacks its text and the third gives -t no value, so both print only an error.
    // The second prints x twice for -t=2, and z shows that the last line still ran.
    const auto piped = probe({}, "probe args\nprobe args x -t=2\nprobe args y -t\nprobe args z\n");
    EXPECT_EQ(piped.output, "ERROR: value expected for text\nx\nx\nERROR: value expected for -t\nz\n");
    EXPECT_EQ(piped.status, 1);

    // The same rule for lines given as arguments: the middle group fails between two that print.
    const auto given =
        probe({"-P=0", "--", "probe", "args", "a", "--", "probe", "args", "--", "probe", "args", "b"}, "");
    EXPECT_EQ(given.output, "a\nERROR: value expected for text\nb\n");
    EXPECT_EQ(given.status, 1);
}

TEST_F(Process, ExitStatus)
{
    // (Given lines that all succeed, a connect first, are the server
    // tests' business.)
    EXPECT_EQ(probe({}, "probe args a\n").status, 0);
    // The failing line comes after exit, so it is never run and cannot change the status.
    EXPECT_EQ(probe({}, "probe args a\nexit\nprobe fail\n").status, 0);

    // A later success does not clear an earlier failure: "after" is printed and the status is
    // still 1.
    const auto failed = probe({"-P=0", "--", "probe", "fail", "--", "probe", "args", "after"}, "");
    EXPECT_EQ(failed.output, "ERROR: it failed\nafter\n");
    EXPECT_EQ(failed.status, 1);

    const auto piped = probe({}, "probe fail\nprobe args after\n");
    EXPECT_EQ(piped.output, "ERROR: it failed\nafter\n");
    EXPECT_EQ(piped.status, 1);

    // A line that throws is treated like one that fails: its message becomes an error line and the
    // next line runs.
    const auto thrown = probe({}, "probe throw\nprobe args after\n");
    EXPECT_EQ(thrown.output, "ERROR: it broke\nafter\n");
    EXPECT_EQ(thrown.status, 1);
}

TEST_F(Process, AFailureOutsideEveryLineEndsTheProgramWithAnErrorLine)
{
    // The piped exit alone would give status 0, so status 1 here comes from the start, before that
    // line counts.
    const auto failed = probe({"--fail-at-start"}, "exit\n");
    EXPECT_EQ(failed.output, "ERROR: start failed\n");
    EXPECT_EQ(failed.status, 1);
    const auto odd = probe({"--fail-at-start-oddly"}, "exit\n");
    EXPECT_EQ(odd.output, "ERROR: unknown failure\n");
    EXPECT_EQ(odd.status, 1);
}

TEST_F(Process, RedirectedOutputGoesToAFileInTheWorkingDirectory)
{
    // The redirection is taken off the line before the command sees its arguments, and the
    // relative name is resolved in cwd. Both repeats of the text land in the file and none in the
    // output.
    const auto r = probe({}, "probe args hi -t=2 > out.txt\n");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(treld_test::read_file(cwd / "out.txt"), "hi\nhi\n");
}

TEST_F(Process, PasswordsGivenAsArgumentsAreHiddenFromProcessListings)
{
    // Both forms of the option are hidden, though no login is made (the
    // line needs no server).
    const auto r = probe({"db", "-p=s3cret", "--password=pw", "-u=ann", "-P=0", "--", "probe", "cmdline"}, "");
    // Each hidden value keeps its length: six stars for s3cret, two for pw. The user name stays
    // readable. A blank follows every argument, the last one too, hence the one before the line
    // feed.
    EXPECT_EQ(r.output, std::string(TREL_PROBE) + " db -p=****** --password=** -u=ann -P=0 -- probe cmdline \n");
}

// trel_probe reading plain lines from a pipe that the test keeps open.
class waiting_probe {
public:
    // Everything that allocates memory is done before the fork, so that the child only makes plain
    // system calls until execve replaces it.
    explicit waiting_probe(const std::string& dir)
    {
        int in[2];
        int out[2];
        // Close-on-exec keeps the child from holding the test's ends of the pipes. The copies that
        // dup2 makes on 0, 1 and 2 do not inherit the flag and stay open.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> env_text{"HOME=" + dir, "PATH=/usr/bin:/bin"};
        // The child's environment is built from nothing, so sanitizer settings reach it only if
        // they are passed on here.
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            env_text.push_back(std::string("ASAN_OPTIONS=") + asan);
        std::vector<char*> envp;
        // The pointers lead into env_text, so they are taken after its last push_back: growing the
        // vector would move the strings.
        for (auto& e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = TREL_PROBE;
        char* argv[] = {program.data(), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            // The child leaves with _exit, which runs none of the exit handlers and flushes none
            // of the buffers copied from the test. Status 126 means the directory, 127 the program
            // could not be used.
            if (::chdir(dir.c_str()) != 0)
                ::_exit(126);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The write end stays open until the destructor, so the program waits for more lines
        // instead of meeting the end of its input.
        input_ = in[1];
        output_ = out[0];
    }
    ~waiting_probe()
    {
        // After wait_exit has collected the child, pid_ is -1, and kill would take that as every
        // process the user may signal. A child still running is killed and then waited for, so
        // that no zombie is left.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(input_);
        ::close(output_);
    }
    // The object owns a process and two descriptors; a copy would kill and close them a second
    // time.
    waiting_probe(const waiting_probe&) = delete;
    waiting_probe& operator=(const waiting_probe&) = delete;

    void send(const std::string& text) { ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size())); }
    // Meant for a child not yet collected by wait_exit, which resets pid_.
    void signal(int number) { ::kill(pid_, number); }
    // Reads the output until it ends or the time is up; the exit status, -1
    // when the program did not end in time.
    int wait_exit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            // Does not block: checking for the end alternates with short reads, so a child that
            // writes much cannot get stuck on a full pipe.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // The pipe outlives the child, so text written just before its end can still be
                // read without waiting.
                read_some(0);
                // Death by a signal is given as a shell gives it, 143 for SIGTERM (128 + 15). An
                // exit with status 143 gives the same number.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // pid_ is kept, so the destructor still kills the child.
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            read_some(10);
        }
    }
    bool wait_for(const std::string& text, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Searches all output since the start, so a text that has already arrived is found at
        // once.
        while (output.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            read_some(10);
        }
        return true;
    }

    std::string output;

private:
    void read_some(int wait_ms)
    {
        pollfd p{output_, POLLIN, 0};
        // Nothing to read within the time, or a failed poll: the callers loop and look at their
        // own deadline.
        if (::poll(&p, 1, wait_ms) <= 0)
            return;
        char buffer[512];
        const ssize_t n = ::read(output_, buffer, sizeof buffer);
        // At the end of the output read gives 0 and nothing is appended.
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

TEST_F(Process, EndSignalsEndAShellWaitingForPipedLinesAtOnce)
{
    struct ending {
        int signal;
        std::string message;
    };
    const ending endings[] = {{SIGTERM, "SIGTERM (15) closing down.\n"}, {SIGQUIT, "SIGQUIT (3) closing down.\n"}};
    for (const ending& e : endings) {
        SCOPED_TRACE(e.message);
        waiting_probe p(cwd.path());
        p.send("probe args ready\n");
        // The printed line proves that the program is past its start and reading lines; a signal
        // sent earlier could arrive before it is ready for one.
        ASSERT_TRUE(p.wait_for("ready\n", std::chrono::seconds(10)));
        p.signal(e.signal);
        // Ended by the signal: a script can tell.
        EXPECT_EQ(p.wait_exit(std::chrono::seconds(90)), 128 + e.signal);
        // Nothing but the closing message follows the first line's output.
        EXPECT_EQ(p.output, "ready\n" + e.message);
    }
}

TEST_F(Process, AnInterruptLeavesAShellWaitingForPipedLinesWaiting)
{
    waiting_probe p(cwd.path());
    p.send("probe args ready\n");
    ASSERT_TRUE(p.wait_for("ready\n", std::chrono::seconds(10)));
    // The interrupt comes while the program waits for input. The next line must still run, exit
    // must still give 0, and no message about the signal may appear.
    p.signal(SIGINT);
    p.send("probe args after\n");
    ASSERT_TRUE(p.wait_for("after\n", std::chrono::seconds(10)));
    p.send("exit\n");
    EXPECT_EQ(p.wait_exit(std::chrono::seconds(90)), 0);
    EXPECT_EQ(p.output, "ready\nafter\n");
}

} // namespace
