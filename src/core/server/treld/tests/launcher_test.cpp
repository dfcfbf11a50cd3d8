#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "client/server_launcher.h"
#include "platform/filepath.h"
#include "src/core/server/treld/tests/process_harness.h"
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
    EXPECT_EQ(server_launcher::init_server(TRELD_STAND_IN, config, dir / "s", dir / "d", dir / "l", "localhost", port), 0);
    EXPECT_EQ(server_launcher::init_server(TRELD_STAND_IN, config, dir / "s", dir / "d", dir / "l", "localhost", port), 1);
    // Pids of 0 or less are ignored, never sent to a process group.
    server_launcher::stop_server(0);
    server_launcher::stop_server(-1);
}

} // namespace
