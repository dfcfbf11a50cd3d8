#include <csignal>
#include <future>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "catalogue/password.h"
#include "client/odb.h"
#include "client/server_launcher.h"
#include "platform/filepath.h"
#include "server/tests/catalogue_server_support.h"
#include "treld/tests/process_harness.h"
#include "testing/temp_dir.h"

namespace {

using namespace treld_test;
using trel::server_launcher;
using trel::testkit::temp_dir;

// Paths with blanks and shell syntax reach the program as they are: no shell
// is involved, so nothing runs and nothing lands elsewhere.
TEST(ServerLauncher, CreatesStartsAndStopsARealServerProcess)
{
    temp_dir dir;
    const std::string odd = dir / "a b;touch injected";
    ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
    const std::string config = odd + "/trel.config";
    const int port = free_port();
    // The root password file keeps the generated one beside the server.
    EXPECT_EQ(server_launcher::init_server(TRELD_STAND_IN, config, odd + "/server", odd + "/databases", odd + "/log",
                                           "localhost", port),
              0);
    EXPECT_TRUE(trel::filepath(config).is_file());
    EXPECT_TRUE(trel::filepath(odd + "/server/root.password").is_file());
    EXPECT_FALSE(trel::filepath("injected").exists());
    EXPECT_FALSE(trel::filepath(dir / "a").exists());

    EXPECT_EQ(server_launcher::start_server(TRELD_STAND_IN, config, true), 0);
    ASSERT_TRUE(eventually([&] { return can_connect(port); }));
    std::istringstream state(read_file(odd + "/server/stand_in.state"));
    int pid = 0;
    state >> pid;
    ASSERT_GT(pid, 0);

    // Started again while it runs: the lock refuses, the status says so.
    testing::internal::CaptureStdout();
    EXPECT_EQ(server_launcher::start_server(TRELD_STAND_IN, config, false), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error starting server ::system(...) returns 1\n"), std::string::npos) << out;

    server_launcher::stop_server(pid);
    EXPECT_TRUE(eventually([&] { return !trel::filepath(odd + "/databases/.lock").exists(); }));
    EXPECT_TRUE(eventually([&] { return !can_connect(port); }));
}

TEST(ServerLauncher, FailuresShowInTheStatus)
{
    temp_dir dir;
    testing::internal::CaptureStdout();
    EXPECT_EQ(server_launcher::start_server(dir / "no-such-program", dir / "cfg", true), 127);
    EXPECT_EQ(server_launcher::start_server(TRELD_STAND_IN, dir / "absent.config", false), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error starting server ::system(...) returns 127\n"), std::string::npos) << out;
    EXPECT_NE(out.find("returns 1\n"), std::string::npos) << out;
    // A second create over the same paths refuses.
    const std::string config = dir / "trel.config";
    const int port = free_port();
    EXPECT_EQ(server_launcher::init_server(TRELD_STAND_IN, config, dir / "s", dir / "d", dir / "l", "localhost", port),
              0);
    EXPECT_EQ(server_launcher::init_server(TRELD_STAND_IN, config, dir / "s", dir / "d", dir / "l", "localhost", port),
              1);
    // Pids of 0 or less are ignored, never sent to a process group.
    server_launcher::stop_server(0);
    server_launcher::stop_server(-1);
}

// The same through odb, with treld itself: a server laid down under a path
// with a blank, started as a daemon, used by clients with the generated root
// password, refused a second start, stopped by its pid; then run in the
// foreground, where the start returns once the server has stopped.
TEST(ServerLauncher, DrivesTheRealServerProgram)
{
    temp_dir dir;
    const std::string base = dir / "my server";
    ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    const std::string config = base + "/trel.config";
    const std::string lock = base + "/databases/.lock";
    const int port = free_port();
    trel::odb::init_server(TRELD_PROGRAM, config, base + "/server", base + "/databases", base + "/log", "localhost",
                           port);
    ASSERT_TRUE(trel::filepath(config).is_file());
    std::string root = read_file(base + "/server/root.password");
    ASSERT_FALSE(root.empty());
    root.pop_back();
    EXPECT_FALSE(trel::filepath(lock).exists());

    auto login = [&](const std::string& pw) {
        return cataloguetest::client(
            new trel::odb("127.0.0.1", port, trel::database_name::server, trel::user_id("root"), trel::password(pw)));
    };

    EXPECT_EQ(trel::odb::start_server(TRELD_PROGRAM, config, true), 0);
    ASSERT_TRUE(eventually([&] { return can_connect(port); }));
    const int daemon = pid_holding(lock);
    ASSERT_GT(daemon, 0);
    EXPECT_EQ(::getsid(daemon), daemon);
    {
        auto writer = login(root);
        cataloguetest::commit_chain(*writer, "launched", cataloguetest::sample_chain());
        auto reader = login(root);
        EXPECT_EQ(cataloguetest::read_chain(*reader, "launched"), cataloguetest::sample_chain());
        EXPECT_ANY_THROW(login(root + "x"));
    }

    // The lock refuses a second server on the same databases; the status tells.
    testing::internal::CaptureStdout();
    const int second = trel::odb::start_server(TRELD_PROGRAM, config, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(second, 1) << out;
    EXPECT_NE(out.find("Shutting down, lock file '" + lock + "' locked by another process.\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Error starting server ::system(...) returns 1\n"), std::string::npos) << out;
    EXPECT_TRUE(can_connect(port));

    trel::odb::stop_server(daemon);
    EXPECT_TRUE(eventually([&] { return process_gone(daemon); }));
    EXPECT_FALSE(trel::filepath(lock).exists());
    EXPECT_FALSE(can_connect(port));

    // In the foreground the start waits for the server's end: its status is
    // the server's, 0 after an orderly stop.
    auto foreground =
        std::async(std::launch::async, [&] { return trel::odb::start_server(TRELD_PROGRAM, config, false); });
    ASSERT_TRUE(eventually([&] { return can_connect(port) && pid_holding(lock) > 0; }));
    const int pid = pid_holding(lock);
    EXPECT_NE(pid, daemon);
    {
        auto db = login(root);
        EXPECT_EQ(cataloguetest::read_chain(*db, "launched"), cataloguetest::sample_chain());
    }
    EXPECT_EQ(foreground.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    trel::odb::stop_server(pid);
    ASSERT_EQ(foreground.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(foreground.get(), 0);
    EXPECT_FALSE(trel::filepath(lock).exists());
}

} // namespace
