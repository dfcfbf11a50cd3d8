// The password commands typed at a terminal: hidden answers show one '*'
// per character, an answer cut short by ^C sends nothing, and the history
// file the session leaves holds no password, given or typed.
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "shell/terminal/tests/pty_harness.h"
#include "shell/tests/live_server.h"

namespace users_terminal_test {

using namespace orvane_admin::testkit;
using namespace std::chrono_literals;
using shell_server_test::live_server;
using shell_server_test::shared_server;
using trel::testkit::temp_dir;

const std::string root_prompt = "trel root@trel::server> ";

// Whether the user's stored password is the given one.
bool has_password(const live_server& server, const std::string& user, const std::string& clear)
{
    auto db = server.root_client();
    trel::obj_ref target(&trel::ServerDefinition::kmv_class, nullptr);
    auto* definition = static_cast<trel::ServerDefinition*>(db->request(target, trel::ServerDefinition::instance_name));
    if (!definition)
        return false;
    const auto entry = definition->users.find(trel::user_id(user));
    const bool same = entry != definition->users.end() && entry->second.ptr_t() &&
                      entry->second.ptr_t()->authenticate(trel::password(clear));
    db->rmobj_r(trel::obj_ref(&trel::ServerDefinition::kmv_class, definition), trel::odb::pointer_type::all);
    delete definition;
    return same;
}

TEST(UsersTerminal, PasswordsAreNeitherShownNorKeptInTheHistory)
{
    live_server& server = shared_server();
    temp_dir dir;
    pty term;
    term.spawn({TREL_PROGRAM, "-u=root", "-h=127.0.0.1", "-P=" + std::to_string(server.port()), "-p"},
               {"PATH=/usr/bin:/bin", "TERM=xterm", "LC_ALL=C", "HOME=" + dir.path()}, dir.path());
    const auto screen = [&] { return testing::PrintToString(term.screen()); };
    ASSERT_TRUE(term.wait_for("password: ", 10s)) << screen();
    term.send(server.root_password() + "\r");
    ASSERT_TRUE(term.wait_for(root_prompt, 10s)) << screen();

    // Given on the line.
    term.send("add user ht_u --password=clear-one -h=ht_g\r");
    ASSERT_TRUE(term.wait_for("Added user 'ht_u'", 10s)) << screen();
    ASSERT_TRUE(term.wait_for(root_prompt, 10s));
    // Typed at the hidden questions: one '*' per character.
    term.send("modify user ht_u --password\r");
    ASSERT_TRUE(term.wait_for("New password: ", 10s)) << screen();
    term.send("clear-two\r");
    ASSERT_TRUE(term.wait_for("Repeat password: ", 10s)) << screen();
    term.send("clear-two\r");
    ASSERT_TRUE(term.wait_for("User 'ht_u' was updated.", 10s)) << screen();
    ASSERT_TRUE(term.wait_for(root_prompt, 10s));
    EXPECT_NE(term.screen().find("New password: *********"), std::string::npos) << screen();
    EXPECT_TRUE(has_password(server, "ht_u", "clear-two"));
    // Two password options on one line, and the property option beside: the
    // line is refused, and its history entry masks both.
    term.send("modify user ht_u --password=clear-three -p=k:v --password=clear-four\r");
    ASSERT_TRUE(term.wait_for("ERROR: modify user: --password given twice", 10s)) << screen();
    ASSERT_TRUE(term.wait_for(root_prompt, 10s));
    // Refused by the server: root's password is not this one.
    term.send("set password -o=clear-five -p=clear-six\r");
    ASSERT_TRUE(term.wait_for("ERROR: User 'root' was NOT modified: The password given is not the user's current password", 10s))
        << screen();
    ASSERT_TRUE(term.wait_for(root_prompt, 10s));
    term.send("set password --old_password=clear-seven --password=clear-eight\r");
    ASSERT_TRUE(term.wait_for("ERROR: User 'root' was NOT modified: The password given is not the user's current password", 10s))
        << screen();
    ASSERT_TRUE(term.wait_for(root_prompt, 10s));
    // ^C at the second question: nothing is sent.
    term.send("modify user ht_u --password\r");
    ASSERT_TRUE(term.wait_for("New password: ", 10s)) << screen();
    term.send("clear-nine\r");
    ASSERT_TRUE(term.wait_for("Repeat password: ", 10s)) << screen();
    term.send("clear\x03");
    ASSERT_TRUE(term.wait_for("ERROR: no password was entered; User 'ht_u' was NOT modified.", 10s)) << screen();
    ASSERT_TRUE(term.wait_for(root_prompt, 10s));
    EXPECT_TRUE(has_password(server, "ht_u", "clear-two"));
    // The server is shared: the user and the group go again.
    term.send("drop user ht_u -f\r");
    ASSERT_TRUE(term.wait_for("User 'ht_u' deleted.", 10s)) << screen();
    term.send("drop group ht_g -f\r");
    ASSERT_TRUE(term.wait_for("Group 'ht_g' deleted.", 10s)) << screen();
    ASSERT_TRUE(term.wait_for(root_prompt, 10s));
    term.send("exit\r");
    EXPECT_EQ(term.wait_exit(90s), 0);

    for (const char* typed : {"clear-two", "clear-nine"})
        EXPECT_EQ(term.screen().find(typed), std::string::npos) << typed << "\n" << screen();
    const std::string history_path = dir / ".trel_history";
    const std::string history = treld_test::read_file(history_path);
    EXPECT_NE(history.find("modify user ht_u --password\n"), std::string::npos) << history;
    EXPECT_NE(history.find("set password"), std::string::npos) << history;
    EXPECT_EQ(history.find("clear-"), std::string::npos) << history;
    EXPECT_EQ(history.find(server.root_password()), std::string::npos) << history;
    struct stat info {};
    ASSERT_EQ(::stat(history_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace users_terminal_test
