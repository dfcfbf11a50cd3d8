// trel at a terminal against a live treld: the password typed at the hidden
// prompt, the prompt of the connection, Tab completion of the server's
// groups, users and databases, and a server that dies or restarts under the
// shell: the shell says so and connects again (a bare connect goes back to
// the same server).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "shell/terminal/tests/pty_harness.h"
#include "shell/tests/live_server.h"

namespace server_terminal_test {

using namespace orvane_admin::testkit;
using namespace std::chrono_literals;
using shell_server_test::live_server;
using shell_server_test::shared_server;
using trel::testkit::temp_dir;

const std::string root_prompt = "trel root@trel::server> ";

// trel on a terminal of its own, logging in as root with a typed password.
struct session {
    explicit session(const live_server& server)
    {
        term.spawn({TREL_PROGRAM, "-u=root", "-h=127.0.0.1", "-P=" + std::to_string(server.port()), "-p"},
                   {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + dir.path()}, dir.path());
    }
    bool log_in(const live_server& server)
    {
        if (!term.wait_for("password: ", 10s))
            return false;
        term.send(server.root_password() + "\r");
        return term.wait_for(root_prompt, 10s);
    }
    std::string screen() const { return testing::PrintToString(term.screen()); }

    temp_dir dir;
    pty term;
};

TEST(ServerTerminal, TheConnectedPromptAndTabCompletionOfGroupsUsersAndDatabases)
{
    live_server& server = shared_server();
    {
        auto root = server.root_client();
        root->create_group(trel::group_id("tc_g1"), "");
        root->create_group(trel::group_id("tc_g2"), "");
        root->create_database(trel::database_name("tc_db"), trel::group_id("root"));
        for (const char* user : {"tc_u1", "tc_u2"})
            root->create_user(trel::user_id(user), trel::password("pw"), trel::group_id("tc_g1"), "");
    }
    session s(server);
    ASSERT_TRUE(s.log_in(server)) << s.screen();
    // The password was not shown.
    EXPECT_EQ(s.term.screen().find(server.root_password()), std::string::npos);
    EXPECT_NE(s.term.screen().find("password: " + std::string(server.root_password().size(), '*')),
              std::string::npos)
        << s.screen();

    // Two groups: their common beginning, and both listed.
    s.term.send("modify group tc_\t");
    EXPECT_TRUE(s.term.wait_for("g", 5s));
    EXPECT_TRUE(s.term.wait_for("tc_g1", 5s)) << s.screen();
    EXPECT_TRUE(s.term.wait_for("tc_g2", 5s)) << s.screen();
    s.term.send("2 -d=typed\r");
    EXPECT_TRUE(s.term.wait_for("Group 'tc_g2' was updated.", 10s)) << s.screen();
    ASSERT_TRUE(s.term.wait_for(root_prompt, 10s));

    // Two users: their common beginning and both listed; then one.
    s.term.send("drop user tc_\t");
    EXPECT_TRUE(s.term.wait_for("u", 5s));
    EXPECT_TRUE(s.term.wait_for("tc_u1", 5s)) << s.screen();
    EXPECT_TRUE(s.term.wait_for("tc_u2", 5s)) << s.screen();
    s.term.send("1 -f\r");
    EXPECT_TRUE(s.term.wait_for("User 'tc_u1' deleted.", 10s)) << s.screen();
    ASSERT_TRUE(s.term.wait_for(root_prompt, 10s));

    // One database: the rest of its name.
    s.term.send("drop database tc_d\t");
    EXPECT_TRUE(s.term.wait_for("b", 5s));
    s.term.send(" -f\r");
    EXPECT_TRUE(s.term.wait_for("Database 'tc_db' was deleted.", 10s)) << s.screen();
    ASSERT_TRUE(s.term.wait_for(root_prompt, 10s));
    s.term.send("exit\r");
    EXPECT_EQ(s.term.wait_exit(90s), 0);
}

TEST(ServerTerminal, AnInterruptAtAConfirmationEndsItsRowAndCancels)
{
    live_server& server = shared_server();
    server.root_client()->create_database(trel::database_name("ci_db"), trel::group_id("root"));
    session s(server);
    ASSERT_TRUE(s.log_in(server)) << s.screen();
    s.term.send("drop database ci_db\r");
    ASSERT_TRUE(s.term.wait_for("[yes/No]? ", 10s)) << s.screen();
    s.term.send("ye");
    ASSERT_TRUE(s.term.wait_for("ye", 10s)) << s.screen();
    s.term.send("\x03");
    EXPECT_TRUE(s.term.wait_for("\r\nCancelled.\r\nDatabase 'ci_db' was NOT deleted.\r\nERROR: Interrupted.\r\n" +
                                    root_prompt,
                                10s))
        << s.screen();
    EXPECT_NE(s.term.screen().find("[yes/No]? ye\r\nCancelled."), std::string::npos) << s.screen();
    // Nothing was dropped, and the database can be dropped now.
    s.term.send("drop database ci_db -f\r");
    EXPECT_TRUE(s.term.wait_for("Database 'ci_db' was deleted.", 10s)) << s.screen();
    ASSERT_TRUE(s.term.wait_for(root_prompt, 10s));
    s.term.send("exit\r");
    EXPECT_EQ(s.term.wait_exit(90s), 0);
}

TEST(ServerTerminal, ALostConnectionIsSaidInWordsAndAReconnectWorks)
{
    const struct {
        const char* name;
        // What happens to the server under the shell.
        void (*lose)(live_server&);
        std::string why;
        bool start_again;
    } cases[] = {
        {"killed", [](live_server& s) { s.kill_hard(); }, "(the server stopped or restarted)", true},
        {"stopped", [](live_server& s) { s.stop(); }, "(the server stopped or restarted)", true},
        {"restarted",
         [](live_server& s) {
             s.stop();
             ASSERT_TRUE(s.start());
         },
         "(the server no longer knows this session", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of this test's own: it goes away.
        live_server server;
        ASSERT_TRUE(server.start());
        session s(server);
        ASSERT_TRUE(s.log_in(server)) << s.screen();
        c.lose(server);

        s.term.send("version\r");
        const std::string lost =
            "ERROR: The connection to 127.0.0.1:" + std::to_string(server.port()) + " was lost " + c.why;
        EXPECT_TRUE(s.term.wait_for(lost, 20s)) << s.screen();
        // The shell is not connected any more: the prompt says so and
        // connect may run.
        ASSERT_TRUE(s.term.wait_for("\r\ntrel> ", 20s)) << s.screen();
        EXPECT_EQ(s.term.screen().find("std::"), std::string::npos) << s.screen();

        if (c.start_again) {
            ASSERT_TRUE(server.start());
        }
        // A bare connect goes back to the server the shell was on, and
        // asks for the password; so does one with everything given.
        if (c.start_again) {
            s.term.send("connect\r");
            ASSERT_TRUE(s.term.wait_for("Logging in as root to trel::server on 127.0.0.1:" +
                                        std::to_string(server.port()) + ".\r\n"))
                << s.screen();
        } else {
            s.term.send("connect -u=root -h=127.0.0.1 -P=" + std::to_string(server.port()) + " -p\r");
        }
        ASSERT_TRUE(s.log_in(server)) << s.screen();
        s.term.send("add group lc_g\r");
        EXPECT_TRUE(s.term.wait_for("Added group 'lc_g'", 10s)) << s.screen();
        ASSERT_TRUE(s.term.wait_for(root_prompt, 10s));
        s.term.send("exit\r");
        EXPECT_EQ(s.term.wait_exit(90s), 0);
    }
}

} // namespace server_terminal_test
