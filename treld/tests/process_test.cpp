#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "error/VersionInfo.h"
#include "platform/directory.h"
#include "platform/filepath.h"
#include "treld/server_settings.h"
#include "treld/tests/process_harness.h"
#include "treld/texts.h"
#include "srl/xml/xml_file.h"
#include "testing/temp_dir.h"

namespace {

using namespace treld_test;
using trel::testkit::temp_dir;

// Counts the entries named trel.*.log; trel.config, say, has the right start but not the end. A
// directory that does not exist counts as 0, tested before the loop would have to open it.
std::size_t log_files(const std::string& dir)
{
    std::size_t n = 0;
    if (!trel::filepath(dir).is_dir())
        return 0;
    for (const trel::filepath& f : trel::directory(dir))
        if (const std::string name = f.filename().str(); name.rfind("trel.", 0) == 0 && name.ends_with(".log"))
            ++n;
    return n;
}

unsigned mode_of(const std::string& path)
{
    struct stat st {};
    // On failure the result is 0xFFFF, which no masked mode can reach, the highest being 07777, so
    // a missing file fails a comparison with 0600 or 0700.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// The usage is all that help prints: no log lines and no log directory.
TEST(TreldProgram, HelpPrintsTheUsageOnly)
{
    temp_dir home;
    for (const char* word : {"-h", "--help"}) {
        const finished help = run({TRELD_PROGRAM, word}, home.path(), home.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.output, trel::treld::help_text(TRELD_PROGRAM));
    }
    EXPECT_FALSE(trel::directory(home / "log").exists());
}

TEST(TreldProgram, VersionPrintsItsTextAndOpensALogFile)
{
    temp_dir home;
    // Made beforehand, as the run is expected to put its log into it; the "log" in the output is
    // relative to the working directory.
    ASSERT_EQ(::mkdir((home / "log").c_str(), 0700), 0);
    const std::string prelude = "Log file in log\nLogs enabled: error, warning, \n";
    const finished version = run({TRELD_PROGRAM, "--version"}, home.path(), home.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, prelude + trel::VersionInfo::version().version_string() + "\n");
    EXPECT_GE(log_files(home / "log"), 1U);
}

TEST(TreldProgram, RunWithoutSettingsOrWithBrokenOnesFails)
{
    temp_dir home;
    // With no arguments the program falls back on .trel under HOME, which the fresh temporary
    // directory lacks.
    const finished none = run({TRELD_PROGRAM}, home.path(), home.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.output, "ERROR, either configuration file (-f), or server directory must be given or, server must "
                           "exist in '" + home.path() + "/.trel'\n");
    const finished absent = run({TRELD_PROGRAM, "-f", home / "absent"}, home.path(), home.path());
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.output, "ERROR, cannot read the settings file '" + home / "absent" + "'.\n");
    const finished no_path = run({TRELD_PROGRAM, home / "no-such-dir"}, home.path(), home.path());
    EXPECT_EQ(no_path.status, 1);
    EXPECT_EQ(no_path.output.rfind("ERROR: trel::filepath::exception_file_path_error: ", 0), 0U) << no_path.output;
    const finished password = run({TRELD_PROGRAM, "--set-root-password", "hunter2", "-f", "x"}, home.path(), home.path());
    EXPECT_EQ(password.status, 1);
    // Whatever the refusal says, it must not repeat the password given on the command line.
    EXPECT_EQ(password.output.find("hunter2"), std::string::npos);
}

// Settings a server cannot run with are refused, naming the setting, before
// anything is made or started: no directory, no settings file, no log, no
// password file.
TEST(TreldProgram, UnusableSettingsAreRefusedBeforeAnythingIsMade)
{
    temp_dir home;
    const std::string base = home / "srv";
    const finished far = run({TRELD_PROGRAM, "create", base, "127.0.0.1", "99999"}, home.path(), home.path());
    EXPECT_EQ(far.status, 1);
    EXPECT_EQ(far.output, "ERROR, the port '99999' cannot be used: a port is a number from 1 to 65535.\n");
    EXPECT_FALSE(trel::filepath(base).exists());

    // A port another process listens on.
    {
        // Listens on a port chosen by the kernel and stays open while create runs, so that port is
        // surely taken. SOCK_CLOEXEC keeps the program from inheriting the socket.
        const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(taken, 1), 0);
        ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length), 0);
        const std::string port = std::to_string(ntohs(a.sin_port));
        const finished busy = run({TRELD_PROGRAM, "create", base, "127.0.0.1", port}, home.path(), home.path());
        ::close(taken);
        EXPECT_EQ(busy.status, 1);
        EXPECT_EQ(busy.output, "ERROR, the server cannot be created: the setting 'port' is " + port +
                                   ", on which the server cannot listen at '127.0.0.1': Address already in use.\n");
        EXPECT_FALSE(trel::filepath(base).exists());
    }

    // Default settings apart from one bad value and the log directory: max_connections may be 0,
    // but not -4. The log directory is named so that its absence afterwards shows that the refusal
    // came before the log was opened.
    server_settings s;
    s.max_connections = -4;
    s.log_directory = home / "log";
    ASSERT_TRUE(trel::to_xml<server_settings>((home / "cfg").c_str(), &s));
    const finished negative = run({TRELD_PROGRAM, "-f", home / "cfg"}, home.path(), home.path());
    EXPECT_EQ(negative.status, 1);
    EXPECT_EQ(negative.output, "ERROR, the settings file '" + home / "cfg" +
                                   "' cannot be used: the setting 'max_connections' is -4: it is the most connections "
                                   "served at once, 0 for half the limit of open files, or more.\n");
    EXPECT_FALSE(trel::filepath(home / "log").exists());
}

// A server directory made by create over the stand-in server, the password
// from standard input, or generated.
TEST(TreldProgram, CreateLaysDownTheServerAndSetsTheRootPassword)
{
    temp_dir home;
    const int port = free_port();
    const std::string base = home / "srv";
    // Given just a port, the host name falls back to localhost. The command ends once the root
    // password is set, so run() can wait for it.
    const finished made = run({TRELD_STAND_IN, "create", base, std::to_string(port)}, home.path(), home.path());
    ASSERT_EQ(made.status, 0) << made.output;
    // The settings are expected to hold resolved paths; without this step a temporary directory
    // behind a symbolic link would not match.
    const std::string real = trel::filepath(base).realpath().str();
    for (const char* line : {"Creating server\n", "Listening port: ", "Host name: localhost\n",
                             "Setting root password and exiting.\n", "Shutting down, exiting.\n"})
        EXPECT_NE(made.output.find(line), std::string::npos) << line << "\n" << made.output;
    std::unique_ptr<server_settings> s(trel::from_xml<server_settings>((real + "/trel.config").c_str()));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->port, port);
    EXPECT_EQ(s->server_directory, real + "/server");
    EXPECT_EQ(s->database_directory, real + "/databases");
    EXPECT_EQ(s->log_directory, real + "/log");
    // Nothing is for other users; the lock is gone after the first start.
    for (const char* d : {"server", "databases", "log"})
        EXPECT_EQ(mode_of(real + "/" + d), 0700U) << d;
    EXPECT_EQ(mode_of(real + "/trel.config"), 0600U);
    EXPECT_FALSE(trel::filepath(real + "/databases/.lock").exists());
    EXPECT_GE(log_files(real + "/log"), 1U);
    // No password was given: one was generated into a file only the owner reads.
    const std::string file = real + "/server/root.password";
    EXPECT_EQ(mode_of(file), 0600U);
    const std::string generated = read_file(file);
    ASSERT_EQ(generated.size(), 25U);
    EXPECT_EQ(read_file(real + "/server/stand_in.root") + "\n", generated);
    EXPECT_NE(made.output.find("Root password written to '" + file + "'"), std::string::npos);
    // The new line is cut off, because a password printed in the middle of a line would otherwise
    // go unnoticed.
    EXPECT_EQ(made.output.find(generated.substr(0, 24)), std::string::npos);

    // The password from standard input; nothing is generated then.
    const std::string other = home / "other";
    // The "--" in place of a password asks for standard input, of which the line end is dropped.
    const finished piped = run({TRELD_STAND_IN, "create", other, "--set-root-password", "--"}, home.path(),
                               home.path(), "from-stdin\n");
    ASSERT_EQ(piped.status, 0) << piped.output;
    EXPECT_EQ(read_file(other + "/server/stand_in.root"), "from-stdin");
    EXPECT_FALSE(trel::filepath(other + "/server/root.password").exists());

    // An existing base directory: the runtime error, nothing made.
    const finished again = run({TRELD_STAND_IN, "create", base}, home.path(), home.path());
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("ERROR: std::runtime_error: Cannot create a database in an already existing "
                                "directory: '" + base + "'\n"),
              std::string::npos)
        << again.output;

    // A bare name is a directory in the working directory.
    const finished relative = run({TRELD_STAND_IN, "create", "rel"}, home.path(), home.path());
    EXPECT_EQ(relative.status, 0) << relative.output;
    EXPECT_TRUE(trel::filepath(home / "rel/trel.config").is_file());
}

TEST(TreldProgram, SecondCreateInHomeChangesNothing)
{
    temp_dir home;
    // Without a base directory create uses .trel under HOME.
    const finished first = run({TRELD_STAND_IN, "create"}, home.path(), home.path());
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string config = home / ".trel/trel.config";
    const std::string before = read_file(config);
    const std::string password = read_file(home / ".trel/server/root.password");
    const finished second = run({TRELD_STAND_IN, "create"}, home.path(), home.path());
    EXPECT_EQ(second.status, 1);
    // The three paths in the way are reported in one run, not just the first one met.
    EXPECT_NE(second.output.find("ERROR: database directory '" + home / ".trel/databases" +
                                 "' already exist!\nERROR: server directory '" + home / ".trel/server" +
                                 "' already exist!\nERROR: config file '" + config +
                                 "' already exist!\nFailed creating server.\n"),
              std::string::npos)
        << second.output;
    // The settings and the password file are compared by content: a password generated anew would
    // differ.
    EXPECT_EQ(read_file(config), before);
    EXPECT_EQ(read_file(home / ".trel/server/root.password"), password);
}

// Each test gets its own fixture, with a fresh home, port and server directory. SetUp() leaves no
// server running, as create ends after setting the password "first"; if create fails, the test
// body is skipped.
class Serving : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = free_port();
        const finished made = run({TRELD_STAND_IN, "create", base(), std::to_string(port), "--set-root-password-file",
                                   pw_file()},
                                  home.path(), home.path());
        ASSERT_EQ(made.status, 0) << made.output;
    }
    std::string base() const { return home / "srv"; }
    std::string config() const { return base() + "/trel.config"; }
    std::string lock() const { return base() + "/databases/.lock"; }
    std::string pw_file()
    {
        const std::string path = home / "pw";
        std::ofstream(path) << "first\n";
        return path;
    }

    // Outlives the test body: a child declared there is killed by its destructor before this
    // directory object goes.
    temp_dir home;
    int port = 0;
};

TEST_F(Serving, ForegroundServerHoldsTheLockAndStopsOnSigterm)
{
    child server({TRELD_STAND_IN, "-f", config()}, home.path(), home.path());
    // The start line is expected once the server is ready, so the port and the lock are checked
    // right after it without polling.
    ASSERT_TRUE(server.wait_for("Server started from '" + base() + "/server': localhost:" + std::to_string(port) +
                                ".\n"))
        << server.output();
    EXPECT_TRUE(can_connect(port));
    EXPECT_TRUE(trel::filepath(lock()).exists());
    EXPECT_EQ(mode_of(lock()), 0600U);

    // A second server on the same databases: both lock lines, status 1.
    const finished second = run({TRELD_STAND_IN, "-f", config()}, home.path(), home.path());
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.output.find("Error locking '" + lock() + "': Resource temporarily unavailable\n"
                                 "Shutting down, lock file '" + lock() + "' locked by another process.\n"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("Server started"), std::string::npos);

    // SIGPIPE never ends it; the first keeps serving.
    ::kill(server.pid(), SIGPIPE);
    // The signal has no visible answer to wait for, so a short pause lets it arrive before the
    // port is tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(can_connect(port));

    ::kill(server.pid(), SIGTERM);
    // wait_exit() also gathers the remaining output, so the searches below must come after it.
    EXPECT_EQ(server.wait_exit(), 0);
    EXPECT_NE(server.output().find("Signal SIGTERM (15) closing down.\n"), std::string::npos) << server.output();
    EXPECT_NE(server.output().find("Signal SIGTERM (15) server down.\n"), std::string::npos);
    // Tidying up has to come before the exit line. If its line is missing, find() gives npos, the
    // largest position, and the check fails.
    EXPECT_LT(server.output().find("Shutting down, tidying up.\n"), server.output().find("Shutting down, exiting.\n"));
    EXPECT_FALSE(trel::filepath(lock()).exists());
    EXPECT_FALSE(can_connect(port));

    // The next start finds nothing in its way.
    child again({TRELD_STAND_IN, base()}, home.path(), home.path());
    // This start names the base directory and not the settings file; both lead to the same server.
    ASSERT_TRUE(again.wait_for("Server started from")) << again.output();
    ::kill(again.pid(), SIGINT);
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_NE(again.output().find("Signal SIGINT (2) server down.\n"), std::string::npos);
}

// A process that faulted writes no index state: it reports and ends at
// once, and the next start rebuilds from the transaction log.
TEST_F(Serving, SigsegvEndsTheProcessWithoutTidyingUp)
{
    child server({TRELD_STAND_IN, "-f", config()}, home.path(), home.path());
    ASSERT_TRUE(server.wait_for("Server started from")) << server.output();
    ::kill(server.pid(), SIGSEGV);
    // wait_exit() gives 128 plus the signal, so 139 for SIGSEGV; another fatal signal, such as
    // SIGABRT with 134, passes as well.
    EXPECT_GT(server.wait_exit(), 128);
    EXPECT_NE(server.output().find("Signal SIGSEGV (11) closing down.\n"), std::string::npos) << server.output();
    EXPECT_EQ(server.output().find("Shutting down, tidying up."), std::string::npos);
    // The lock died with the process: the next server starts.
    child again({TRELD_STAND_IN, "-f", config()}, home.path(), home.path());
    ASSERT_TRUE(again.wait_for("Server started from")) << again.output();
    ::kill(again.pid(), SIGHUP);
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_NE(again.output().find("Signal SIGHUP (1) server down.\n"), std::string::npos);
}

TEST_F(Serving, RootPasswordFromAHiddenPrompt)
{
    int master = -1;
    // The hidden prompt needs a terminal, as input from a pipe is read as a plain first line.
    // forkpty() makes a new terminal the standard input, output and error of the program; master
    // is the other end, for typing and reading.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(TRELD_STAND_IN, TRELD_STAND_IN, "--set-root-password", "--", "-f", config().c_str(), nullptr);
        ::_exit(127);
    }
    std::string seen;
    // Adds what arrives to seen and searches all of it, so text split over two reads is still
    // found. A failed read, as after the program's end, adds nothing; the time limit of
    // eventually() ends the wait.
    auto read_until = [&](const std::string& text) {
        return eventually([&] {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char b[512];
                const ssize_t n = ::read(master, b, sizeof b);
                if (n > 0)
                    seen.append(b, static_cast<std::size_t>(n));
            }
            return seen.find(text) != std::string::npos;
        });
    };
    // Typing waits for the prompt, since a terminal still echoing would show the password in the
    // output.
    ASSERT_TRUE(read_until("New password: ")) << seen;
    const std::string typed = "pty-secret\r";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ASSERT_TRUE(read_until("Shutting down, exiting.")) << seen;
    int status = 0;
    // The terminal stays open until the program is reaped; closing master earlier would hang up on
    // it with SIGHUP.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(seen.find("pty-secret"), std::string::npos) << seen;
    // One star for each of the 10 characters of "pty-secret".
    EXPECT_NE(seen.find("**********"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Setting root password and exiting."), std::string::npos);
    EXPECT_EQ(read_file(base() + "/server/stand_in.root"), "pty-secret");
}

} // namespace
