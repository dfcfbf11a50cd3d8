/*
 * Checks, inside the test process, three pieces that a server start leans on: the lock file in a
 * directory, the stop signals and the ways to get a root password. The lock tests let lock_file
 * objects compete for one temporary directory. The signal tests raise real signals while a
 * stop_signals object lives, and counting_server records how often it is told to stop. The
 * password tests feed read_root_password() from files or a swapped standard input and compare its
 * result and its printed words.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/filepath.h"
#include "testing/temp_dir.h"
#include "treld/lock_file.h"
#include "treld/root_password.h"
#include "treld/stop_signals.h"

namespace {

using namespace trel::treld;
using trel::testkit::temp_dir;

TEST(LockFile, OneHolderAtATimeAndRemovedOnUnlock)
{
    temp_dir dir;
    const trel::directory d(dir.path());
    const std::string path = dir / ".lock";
    lock_file first;
    ASSERT_TRUE(first.lock(d));
    EXPECT_TRUE(trel::filepath(path).is_file());

    // Both holders live in one process, so the refusal must work between two lock_file objects and
    // not only between processes.
    lock_file second;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(second.lock(d));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error locking '" + path + "': ", 0), 0U) << out;
    EXPECT_FALSE(second.locked());
    EXPECT_TRUE(second.held_elsewhere());

    first.unlock();
    EXPECT_FALSE(trel::filepath(path).exists());
    EXPECT_TRUE(second.lock(d));
}

TEST(LockFile, AFileLeftBehindBlocksNobodyAndAMissingDirectoryFails)
{
    temp_dir dir;
    std::ofstream(dir / ".lock") << "left by a crashed server";
    lock_file lock;
    EXPECT_TRUE(lock.lock(trel::directory(dir.path())));
    lock_file elsewhere;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(elsewhere.lock(trel::directory(dir / "absent")));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("No such file or directory"), std::string::npos);
    // Not a lock held by someone else: the start says so in other words.
    EXPECT_FALSE(elsewhere.held_elsewhere());
}

// Stands in for the server: only shut_down() does anything, so stops is the number of stop
// requests. It is atomic because a test polls it while the request may come from another thread.
class counting_server : public served_server {
public:
    void run() override {}
    void shut_down() override { ++stops; }
    void tidy() override {}
    bool set_root_password(const std::string&) override { return true; }
    std::atomic<int> stops{0};
};

// Sleeps at most 500 times for 10 ms, so a condition that stays false costs about 5 seconds. The
// last call decides the result, so done() must bear being asked again after it came true.
bool wait_for(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(StopSignals, EachStopSignalStopsTheAttachedServerAndPrintsItsLines)
{
    const struct {
        int signo;
        // The name expected in the output. For SIGTSTP that is SIGSTOP, while the number beside it
        // stays that of SIGTSTP; SIGSTOP itself cannot be caught.
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGTSTP, "SIGSTOP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        counting_server server;
        testing::internal::CaptureStdout();
        {
            // The count becomes 1 inside shut_down(), which may be before the "server down." line
            // is out. So the detach and the end of this block come ahead of reading the capture.
            stop_signals signals(false);
            signals.attach(&server);
            ::raise(c.signo);
            EXPECT_TRUE(wait_for([&] { return server.stops.load() == 1; }));
            signals.detach();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, fmt::format("Signal {} ({}) closing down.\nSignal {} ({}) server down.\n", c.name, c.signo,
                                   c.name, c.signo));
    }
}

TEST(StopSignals, ASignalBeforeTheServerIsAttachedStopsItOnAttach)
{
    counting_server server;
    testing::internal::CaptureStdout();
    {
        // Must exist before the raise: the default action of SIGTERM would end the test process.
        stop_signals signals(false);
        ::raise(SIGTERM);
        // Nothing attached: the signal is only noted.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        signals.attach(&server);
        EXPECT_TRUE(wait_for([&] { return server.stops.load() == 1; }));
        signals.detach();
        // After detach a signal reaches no server.
        ::raise(SIGINT);
        // There is nothing to wait for when nothing should happen, so a fixed pause gives a stray
        // call time to show in the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(server.stops.load(), 1);
}

// A closed peer (SIGPIPE) and a write past the file-size limit (SIGXFSZ)
// are errors of the call that met them, never the end of the server.
TEST(StopSignals, SigpipeAndSigxfszAreIgnored)
{
    stop_signals signals(false);
    for (int signo : {SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(signo);
        ::raise(signo);
        // Getting here after the raise is part of the check, as both signals end a process by
        // default. The null new action below only queries the disposition.
        struct sigaction now {};
        ASSERT_EQ(::sigaction(signo, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
}

TEST(RootPassword, GeneratedPasswordsAndTheirFile)
{
    const std::string a = generate_password();
    const std::string b = generate_password();
    EXPECT_EQ(a.size(), 24U);
    EXPECT_NE(a, b);
    for (char c : a)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;

    temp_dir dir;
    const std::string path = dir / "root.password";
    ASSERT_TRUE(write_password_file(path, a));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
    std::string line;
    std::getline(std::ifstream(path) >> std::ws, line);
    EXPECT_EQ(line, a);
    // Never over an existing file.
    EXPECT_FALSE(write_password_file(path, b));
}

// Standard input that is no terminal gives its first line, read no further
// than a password line can go.
TEST(RootPassword, FromStandardInput)
{
    command_line cl;
    cl.root_password = password_source::terminal_or_input;
    const int kept = ::dup(STDIN_FILENO);
    ASSERT_GE(kept, 0);
    // Makes fd the standard input for one read_root_password() call and takes ownership of it:
    // after dup2() descriptor 0 refers to the same source, so fd itself is closed. The real
    // standard input comes back from kept before the next source.
    const auto from = [&](int fd) {
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
        bool failed = false;
        testing::internal::CaptureStdout();
        const std::optional<std::string> got = read_root_password(cl, failed);
        const std::string said = testing::internal::GetCapturedStdout();
        ::dup2(kept, STDIN_FILENO);
        return std::make_pair(got, said);
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Two lines of 7 and 5 bytes. Closing the write end afterwards lets a reader that wants more
    // see the end and not block.
    ASSERT_EQ(::write(fds[1], "s3cret\nnext\n", 12), 12);
    ::close(fds[1]);
    const auto piped = from(fds[0]);
    EXPECT_EQ(piped.first, "s3cret");
    EXPECT_EQ(piped.second, "");
    const auto zeros = from(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(zeros.first);
    EXPECT_EQ(zeros.second,
              "ERROR setting password: nothing could be read from standard input: its first line is longer than 4096 "
              "bytes.\n");
    ::close(kept);
}

TEST(RootPassword, FromAFile)
{
    temp_dir dir;
    command_line cl;
    cl.root_password = password_source::file;
    cl.root_password_file = dir / "pw";
    std::ofstream(dir / "pw") << "s3cret\r\nsecond line\n";
    // Starts as true so that the check below proves that a success clears it.
    bool failed = true;
    EXPECT_EQ(read_root_password(cl, failed), "s3cret");
    EXPECT_FALSE(failed);

    // Each refusal says why in words: an empty password is refused as one,
    // whether the file is empty or its first line is.
    const std::string empty = "ERROR setting password: the root password must not be empty.\n";
    const std::string long_line = std::string(4097, 'p') + "\n";
    std::filesystem::create_directory(dir / "directory");
    // A null content means that nothing is written: the path is absent, a directory or a device.
    // An empty string still creates an empty file.
    const struct {
        std::string file;
        const char* content;
        std::string said;
    } bad[] = {
        {dir / "empty line", "\nsecond\n", empty},
        {dir / "empty", "", empty},
        {dir / "absent", nullptr,
         "ERROR setting password: cannot read '" + dir / "absent" + "': No such file or directory.\n"},
        {dir / "directory", nullptr,
         "ERROR setting password: cannot read '" + dir / "directory" + "': Is a directory.\n"},
        // Read no further than a password line can go.
        {"/dev/zero", nullptr,
         "ERROR setting password: cannot read '/dev/zero': its first line is longer than 4096 bytes.\n"},
        {dir / "long", long_line.c_str(),
         "ERROR setting password: cannot read '" + dir / "long" + "': its first line is longer than 4096 bytes.\n"},
    };
    for (const auto& c : bad) {
        if (c.content)
            std::ofstream(c.file) << c.content;
        cl.root_password_file = c.file;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(read_root_password(cl, failed)) << c.file;
        EXPECT_TRUE(failed) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
    }
    // Here failed is still true from the last bad case and the file name is still set; with no
    // source asked for, the result is no password and no failure.
    cl.root_password = password_source::none;
    EXPECT_FALSE(read_root_password(cl, failed));
    EXPECT_FALSE(failed);
}

} // namespace
