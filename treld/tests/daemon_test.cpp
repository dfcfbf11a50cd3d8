#include <csignal>
#include <fstream>
#include <unistd.h>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/filepath.h"
#include "treld/tests/process_harness.h"
#include "testing/temp_dir.h"

namespace {

using namespace treld_test;
using trel::testkit::temp_dir;

TEST(TreldDaemon, DetachesServesWithStandardDescriptorsOnDevNullAndStopsOnSigterm)
{
    temp_dir home;
    const int port = free_port();
    const std::string base = home / "srv";
    const finished made = run({TRELD_STAND_IN, "create", base, std::to_string(port)}, home.path(), home.path());
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string state = base + "/server/stand_in.state";
    const std::string lock = base + "/databases/.lock";

    // The first process ends at once with status 0; its last line names the server.
    const finished started = run({TRELD_STAND_IN, "-d", "-f", base + "/trel.config"}, home.path(), home.path());
    EXPECT_EQ(started.status, 0);
    EXPECT_NE(started.output.find("Starting server as daemon from '" + base + "/server': localhost:" +
                                  std::to_string(port) + ".\n"),
              std::string::npos)
        << started.output;
    EXPECT_EQ(started.output.find("Server started"), std::string::npos);

    // The starting process may return before the port is open, so the state file is read only once
    // a connection succeeds.
    ASSERT_TRUE(eventually([&] { return can_connect(port); }));
    std::istringstream lines(read_file(state));
    int pid = 0;
    lines >> pid;
    // Also guards the kill below: a pid of 0 would signal the test's own process group.
    ASSERT_GT(pid, 0);
    std::string fd_target;
    // Reading the pid leaves the rest of its line behind; this discards it, so the loop starts at
    // descriptor 0.
    std::getline(lines, fd_target);
    for (int fd = 0; fd <= 2; ++fd) {
        ASSERT_TRUE(std::getline(lines, fd_target));
        EXPECT_EQ(fd_target, "/dev/null") << "descriptor " << fd;
    }
    EXPECT_TRUE(trel::filepath(lock).exists());
    // A new session: the daemon leads it and has left the test's.
    EXPECT_EQ(::getsid(pid), pid);

    ::kill(pid, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !trel::filepath(lock).exists(); }));
    EXPECT_TRUE(eventually([&] { return process_gone(pid); }));
    EXPECT_FALSE(can_connect(port));
}

} // namespace
