// A drop that the user declines leaves the catalogue as it was, and the
// commands that follow on the same database, user or group work: the
// definitions read again after the decline are the stored ones.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "shell/tests/live_server.h"
#include "shell/tests/trel_process.h"

namespace declined_drop_test {

using shell_server_test::lines_beginning;
using shell_server_test::shared_server;
using shell_server_test::trel_runner;

struct item {
    const char* kind;
    std::string name;
    // Makes the item on the server.
    void (*make)(trel::odb& root, const std::string& name);
    // What the listing with descriptions shows of it after the change.
    std::string listed;
    std::string deleted;
};

TEST(DeclinedDrop, TheNextCommandsOnTheSameItemWork)
{
    const item items[] = {
        {"database", "dd_db",
         [](trel::odb& root, const std::string& name) {
             root.create_database(trel::database_name(name), trel::group_id("root"));
         },
         "dd_db\tchanged", "Database 'dd_db' was deleted."},
        {"user", "dd_user",
         [](trel::odb& root, const std::string& name) {
             root.create_user(trel::user_id(name), trel::password("pw"), trel::group_id("root"), "");
         },
         "dd_user\tchanged", "User 'dd_user' deleted."},
        {"group", "dd_group",
         [](trel::odb& root, const std::string& name) { root.create_group(trel::group_id(name), ""); },
         "dd_group\tchanged", "Group 'dd_group' deleted."},
    };
    auto& server = shared_server();
    for (const item& i : items) {
        SCOPED_TRACE(i.kind);
        i.make(*server.root_client(), i.name);
        const std::string drop = std::string("drop ") + i.kind + " " + i.name;
        const std::string input = server.root_password() + "\n" + drop + "\nno\n" + drop + "\nno\n" +
                                  "modify " + i.kind + " " + i.name + " -d=changed\n" + "list " + i.kind +
                                  "s -d\n" + drop + " -f\n";
        const trel_runner trel;
        const auto run = trel.run(trel_runner::login_args(server), input);

        // The declined drops did nothing: the script fails, though nothing
        // went wrong.
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(lines_beginning(run.output, "ERROR").empty()) << run.output;
        EXPECT_EQ(lines_beginning(run.output, "Cancelled.").size(), 2u) << run.output;
        EXPECT_EQ(lines_beginning(run.output, i.listed).size(), 1u) << run.output;
        EXPECT_EQ(lines_beginning(run.output, i.deleted).size(), 1u) << run.output;
    }
}

// ^C while a script's drop waits for its answer: the line that comes after
// is not taken for one, and nothing is dropped.
TEST(DeclinedDrop, AnInterruptedConfirmationIsNeverYes)
{
    auto& server = shared_server();
    server.root_client()->create_database(trel::database_name("dd_interrupted"), trel::group_id("root"));
    const trel_runner dirs;
    std::vector<std::string> args{TREL_PROGRAM};
    for (const std::string& a : trel_runner::login_args(server))
        args.push_back(a);
    shell_signal_test::trel_process trel(args, dirs.home.path(), dirs.cwd.path());
    trel.write(server.root_password() + "\ndrop database dd_interrupted\n");
    ASSERT_TRUE(trel.wait_for("Deleting database 'dd_interrupted'...\n")) << trel.output();
    trel.signal(SIGINT);
    // The answer must come after the signal was handled; half a second is
    // ample even on a loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    trel.write("yes\nlist databases\n");
    trel.close_input();
    EXPECT_EQ(trel.wait_exit(std::chrono::seconds(90)), 1) << trel.output();
    EXPECT_EQ(lines_beginning(trel.output(), "Cancelled.").size(), 1u) << trel.output();
    EXPECT_EQ(lines_beginning(trel.output(), "ERROR: Interrupted.").size(), 1u) << trel.output();
    EXPECT_EQ(lines_beginning(trel.output(), "dd_interrupted").size(), 1u) << trel.output();
    const auto dropped =
        dirs.run(trel_runner::login_args(server), server.root_password() + "\ndrop database dd_interrupted -f\n");
    EXPECT_EQ(dropped.status, 0) << dropped.output;
}

} // namespace declined_drop_test
