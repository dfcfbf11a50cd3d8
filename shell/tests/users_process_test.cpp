// trel as a process against a live treld, on the server's own database:
// the listings of users, groups and databases and a database's
// configuration (against golden texts, on a server of their own prepared
// over the wire), the user and group commands with their confirmations and
// refusals, a password changed and used for the next login, and the
// server's log levels switched and seen in its log files. What changed is
// checked through a client of the test's own.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "shell/tests/catalogue_reader.h"
#include "shell/tests/live_server.h"
#include "testing/temp_dir.h"

namespace users_process_test {

using shell_server_test::lines_beginning;
using shell_server_test::live_server;
using shell_server_test::shared_server;
using shell_server_test::trel_runner;

std::string golden(const std::string& name)
{
    return treld_test::read_file(trel::testkit::source_dir() + "/shell/tests/golden/" + name);
}

// Every occurrence of `what` in the text replaced by `with`.
std::string masked(std::string text, const std::string& what, const std::string& with)
{
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

using shell_server_test::catalogue;

// Whether the user logs in to the database with the password.
bool logs_in(const live_server& server, const std::string& user, const std::string& password,
             const std::string& database = "trel::server")
{
    try {
        trel::odb db("127.0.0.1", server.port(), trel::database_name(database), trel::user_id(user),
                     trel::password(password));
        return db.is_connected();
    } catch (const std::exception&) {
        return false;
    }
}

class UsersShell : public ::testing::Test {
protected:
    // A session as root on the server's database: the password, then lines;
    // the output after the login line.
    std::string as_root(const std::string& lines, live_server* other = nullptr)
    {
        live_server& to = other ? *other : server;
        const auto r = shell.run(trel_runner::login_args(to), to.root_password() + "\n" + lines);
        const std::string login = trel_runner::logging_in(to);
        if (r.output.rfind(login, 0) != 0)
            return "(no login) " + r.output;
        return r.output.substr(login.size());
    }
    // A session as `user` on `database`, the password piped first.
    std::string as_user(const std::string& user, const std::string& password, const std::string& database,
                        const std::string& lines)
    {
        const auto r = shell.run({database, "-u=" + user, "-h=127.0.0.1", "-P=" + std::to_string(server.port()), "-p"},
                                 password + "\n" + lines);
        const std::string login =
            "Logging in as " + user + " to " + database + " on 127.0.0.1:" + std::to_string(server.port()) + ".\n";
        if (r.output.rfind(login, 0) != 0)
            return "(no login) " + r.output;
        return r.output.substr(login.size());
    }

    live_server& server = shared_server();
    trel_runner shell;
};

// A server of its own, so that the listings hold only what this test made.
TEST_F(UsersShell, ListingsOfAPreparedServerMatchTheirGoldens)
{
    live_server own;
    ASSERT_TRUE(own.start());
    const std::string prepared = as_root("add group staff -d=Staff\n"
                                         "add group Zeta\n"
                                         "add user alice --password=a1 -h=staff,Zeta -d=Alice\n"
                                         "add user Bob --password=b1\n"
                                         "add user abc --password=c1 -h=staff\n"
                                         "add user ab --password=d1\n"
                                         "modify user alice -p=team:red,level:3\n"
                                         "modify group staff -p=floor:2\n"
                                         "create database Zeta_db --groups=staff -d=Z\n"
                                         "create database alpha --groups=Zeta,staff\n"
                                         "modify database alpha -p=k:v\n",
                                         &own);
    ASSERT_EQ(lines_beginning(prepared, "ERROR").size(), 0u) << prepared;
    const char* lines[] = {
        "list users",
        "list users -g -d -p",
        "list groups",
        "list groups --description --properties",
        "list databases",
        "list databases -g -d",
        "list databases -p",
        "list databases --all --properties",
        "dbconfig list alpha",
        "dbconfig list alpha -d",
        "dbconfig list alpha -g",
        "dbconfig list Zeta_db -p -t -f",
        "dbconfig list alpha -c",
        "dbconfig list alpha -q",
        "dbconfig list trel::server --all",
        "dbconfig list nowhere -g",
    };
    std::string all;
    for (const char* line : lines)
        all += std::string("> ") + line + "\n" + as_root(std::string(line) + "\n", &own);
    // A database's directory is named by its object id.
    const std::string text = std::regex_replace(masked(all, own.directory(), "<dir>"),
                                                std::regex("/databases/[0-9a-f]{16}"), "/databases/<id>");
    EXPECT_EQ(text, golden("admin_listings.txt"));

    // The order of the switches does not order the columns; ">" takes the
    // rows into the file and leaves the terminal empty.
    EXPECT_EQ(as_root("list users -p -d -g\n", &own), as_root("list users -g -d -p\n", &own));
    EXPECT_EQ(as_root("list users -g > users.txt\n", &own), "");
    EXPECT_EQ(treld_test::read_file(shell.cwd / "users.txt"),
              "Bob\t\nab\t\nabc\tstaff\nalice\tstaff, Zeta\nroot\troot\n");
}

TEST_F(UsersShell, AddUserTakesItsPasswordGivenOrAskedTwiceAndReportsRefusals)
{
    const std::string out = as_root("add user au_1 --password=pw1 -h=au_g1,au_g2 -d=first\n"
                                    "add user au_2 -p\npw2\npw2\n"
                                    "add user au_3 -p\npw3\nPW3\n"
                                    "add user au_1 --password=other\n"
                                    "add user\n"
                                    "add user au_4 -h=au_g1,,au_g2\n"
                                    "add user au_5 -p=\n"
                                    "add user au_7 -h=root\n"
                                    // Cut short: the end of the input.
                                    "add user au_6 -p\npw6\n");
    EXPECT_EQ(out, "Added user 'au_1'\n"
                   "Added user 'au_2'\n"
                   "ERROR: Passwords do not match\n"
                   "ERROR: User 'au_1' exists already: choose another name, or drop "
                   "it first\n"
                   "ERROR: the user id is empty\n"
                   "ERROR: a group name is empty\n"
                   "Added user 'au_5'\n"
                   "Added user 'au_7'\n"
                   "ERROR: no password was entered; user 'au_6' was not added\n");
    const catalogue now(server);
    EXPECT_EQ(now.groups_of("au_1"), (std::vector<std::string>{"au_g1", "au_g2"}));
    EXPECT_EQ(now.user("au_1").description(), "first");
    EXPECT_TRUE(now.has_user("au_2"));
    for (const char* missing : {"au_3", "au_4", "au_6", ""})
        EXPECT_FALSE(now.has_user(missing)) << missing;
    // The first password stayed; the refused second add changed nothing.
    EXPECT_TRUE(now.user("au_1").authenticate(trel::password("pw1")));
    EXPECT_TRUE(now.user("au_2").authenticate(trel::password("pw2")));
    // No password, or the empty one: no login until a password is set.
    for (const char* user : {"au_5", "au_7"}) {
        EXPECT_FALSE(logs_in(server, user, "")) << user;
        EXPECT_FALSE(now.user(user).authenticate(trel::password(""))) << user;
    }
}

TEST_F(UsersShell, ModifyUserChangesEverythingInOneCommitOrNothing)
{
    ASSERT_EQ(as_root("add user mu_a --password=old -h=mu_g1,mu_g2\nadd user mu_b --password=b\nadd group mu_g3\n"),
              "Added user 'mu_a'\nAdded user 'mu_b'\nAdded group 'mu_g3'\n");
    const std::string out = as_root("modify user mu_a --new_userid=mu_c -d=renamed --add_groups=mu_g3 "
                                    "--rm_groups=mu_g1 -p=team:red,gone:x\n"
                                    "modify user mu_c -p=gone:<unset>\n"
                                    "modify user mu_c --new_userid=mu_b\n"
                                    "modify user mu_c --new_userid=\n"
                                    "modify user mu_c --add_groups=mu_g1,mu_none -d=lost\n"
                                    "modify user mu_c --rm_groups=mu_g1\n"
                                    "modify user mu_none -d=x\n"
                                    "modify user mu_c -p=secret\n"
                                    "modify user mu_c --new_userid=mu_c\n");
    EXPECT_EQ(out, "User id changed.\n"
                   "User 'mu_a' was updated.\n"
                   "User 'mu_c' was updated.\n"
                   "ERROR: User 'mu_c' was NOT modified: "
                   "user id 'mu_b' already exist\n"
                   "ERROR: User 'mu_c' was NOT modified: "
                   "the new user id is empty\n"
                   "ERROR: User 'mu_c' was NOT modified: "
                   "Group 'mu_none' not found.\n"
                   "ERROR: User 'mu_c' was NOT modified: "
                   "User is not a member of group 'mu_g1'.\n"
                   "ERROR: User 'mu_none' was NOT modified: "
                   "User 'mu_none' not found.\n"
                   "ERROR: User 'mu_c' was NOT modified: "
                   "--property takes items <key>:<value> separated by ',' (the value "
                   "<unset> clears the key), not 'secret'\n"
                   "User 'mu_c' was updated.\n");
    {
        const catalogue now(server);
        EXPECT_FALSE(now.has_user("mu_a"));
        ASSERT_TRUE(now.has_user("mu_c"));
        trel::DBUser& renamed = now.user("mu_c");
        EXPECT_EQ(renamed.id().text(), "mu_c");
        EXPECT_EQ(renamed.description(), "renamed");
        EXPECT_EQ(now.groups_of("mu_c"), (std::vector<std::string>{"mu_g2", "mu_g3"}));
        ASSERT_NE(renamed.options().find("team"), nullptr);
        EXPECT_EQ(renamed.options().find("team")->value()->str(), "red");
        EXPECT_EQ(renamed.options().find("gone"), nullptr);
        // "-p" is the property option: the password did not change.
        EXPECT_TRUE(renamed.authenticate(trel::password("old")));
    }

    // The password through "--password", given or asked; an answer cut
    // short sends nothing.
    struct row {
        const char* what;
        std::string lines;
        std::string output;
        std::string password_after;
    };
    const row rows[] = {
        {"given", "modify user mu_c --password=given\n", "User 'mu_c' was updated.\n", "given"},
        {"asked", "modify user mu_c --password\nasked\nasked\n", "User 'mu_c' was updated.\n", "asked"},
        {"differing answers", "modify user mu_c --password\none\ntwo\n",
         "ERROR: User 'mu_c' was NOT modified: "
         "Passwords do not match\n",
         "asked"},
        {"end of input", "modify user mu_c --password -d=unchanged\n",
         "ERROR: no password was entered; User 'mu_c' was NOT modified.\n", "asked"},
        {"end of input at the repeat", "modify user mu_c --password\nonce\n",
         "ERROR: no password was entered; User 'mu_c' was NOT modified.\n", "asked"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(as_root(r.lines), r.output);
        EXPECT_TRUE(catalogue(server).user("mu_c").authenticate(trel::password(r.password_after)));
    }
    EXPECT_EQ(catalogue(server).user("mu_c").description(), "renamed");
}

TEST_F(UsersShell, DropUserAndDropGroupGoOnOnlyAfterYesOrForce)
{
    struct row {
        const char* what;
        std::string option;
        std::string answer;
        bool dropped;
    };
    const row rows[] = {
        {"no", "", "no\n", false},         {"y", "", "y\n", false},
        {"YES", "", "YES\n", false},       {"empty answer", "", "\n", false},
        {"end of input", "", "", false},   {"yes", "", "yes\n", true},
        {"--force", " --force", "", true}, {"-f with a value", " -f=no", "", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(as_root("add user du_u --password=x -h=du_g\n"), "Added user 'du_u'\n");
        // The group first: the user still lists it.
        EXPECT_EQ(
            as_root("drop group du_g" + r.option + "\n" + r.answer),
            "Removing group 'du_g' from user 'du_u',\nDeleting group 'du_g'...\n" +
                std::string(r.dropped ? "Group 'du_g' deleted.\n" : "Cancelled.\nGroup 'du_g' was NOT deleted.\n"));
        EXPECT_EQ(as_root("drop user du_u" + r.option + "\n" + r.answer),
                  "Deleting user 'du_u'...\n" +
                      std::string(r.dropped ? "User 'du_u' deleted.\n" : "Cancelled.\nUser 'du_u' was NOT deleted.\n"));
        {
            const catalogue now(server);
            EXPECT_EQ(now.has_user("du_u"), !r.dropped);
            EXPECT_EQ(now.has_group("du_g"), !r.dropped);
            if (!r.dropped) {
                EXPECT_EQ(now.groups_of("du_u"), std::vector<std::string>{"du_g"});
            }
        }
        if (!r.dropped) {
            ASSERT_EQ(as_root("drop user du_u -f\n"), "Deleting user 'du_u'...\nUser 'du_u' deleted.\n");
            ASSERT_EQ(as_root("drop group du_g -f\n"), "Deleting group 'du_g'...\nGroup 'du_g' deleted.\n");
        }
    }
    // Nothing asked: the answer is a line of its own, which names no command.
    EXPECT_EQ(as_root("drop user du_none\nyes\ndrop group du_none -f\n"), "ERROR: User 'du_none' was NOT deleted: "
                                                                          "User 'du_none' not found.\n"
                                                                          "ERROR: unknown command 'yes'\n"
                                                                          "ERROR: Group 'du_none' was NOT deleted: "
                                                                          "Group 'du_none' not found.\n");
}

// The server stays administrable: root, and the last group through which a
// user reaches "trel::server", cannot be dropped, emptied or taken from that
// database; the shell shows the server's refusal and nothing changes.
TEST_F(UsersShell, RootAndTheLastGroupOfTheServersDatabaseStay)
{
    live_server own;
    ASSERT_TRUE(own.start());
    const struct {
        const char* line;
        const char* failed;
        const char* refusal;
    } rows[] = {
        {"drop user root -f", "ERROR: User 'root' was NOT deleted: ", "The user 'root' cannot be dropped or renamed"},
        {"modify user root --new_userid=admin",
         "ERROR: User 'root' was NOT modified: ", "The user 'root' cannot be dropped or renamed"},
        {"drop group root -f", "ERROR: Group 'root' was NOT deleted: ",
         "The group 'root' is the last that gives a user access to "
         "\"trel::server\""},
        {"modify user root --rm_groups=root", "ERROR: User 'root' was NOT modified: ", "The group 'root' is the last"},
        {"modify database trel::server --rm_groups=root",
         "ERROR: Database 'trel::server' was NOT modified: ", "The group 'root' is the last"},
        {"drop database trel::server -f", "ERROR: Database 'trel::server' was NOT deleted: ",
         "The database \"trel::server\" is the server's own: it cannot be dropped or renamed"},
        {"modify user root --password=", "ERROR: User 'root' was NOT modified: ",
         "The user 'root' is the last who can log in to \"trel::server\": it must keep a password"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        const std::string out = as_root(std::string(r.line) + "\n", &own);
        const std::vector<std::string> errors = lines_beginning(out, "ERROR");
        // One line with the refusal: no line tells of a change that did not
        // happen.
        ASSERT_EQ(errors.size(), 1u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(errors[0].rfind(std::string(r.failed) + r.refusal, 0), 0u) << errors[0];
        const catalogue now(own);
        EXPECT_TRUE(now.has_user("root"));
        EXPECT_EQ(now.groups_of("root"), std::vector<std::string>{"root"});
        EXPECT_TRUE(now.in_group("trel::server", "root"));
    }
    EXPECT_TRUE(logs_in(own, "root", own.root_password()));
}

// A database's directory is the server's to choose: "--filepath" is refused
// before anything is sent, and the listing shows the directory in use,
// relative to the server directory.
TEST_F(UsersShell, DatabaseDirectoriesAreTheServersToChoose)
{
    EXPECT_EQ(as_root("create database fp_db --filepath=/tmp/fp\n"),
              "ERROR: --filepath is refused: the server chooses each database's directory\n");
    ASSERT_EQ(as_root("create database fp_db\n"), "Created database 'fp_db'\n");
    EXPECT_EQ(as_root("modify database fp_db --filepath=/tmp/fp -d=x\n"),
              "ERROR: Database 'fp_db' was NOT modified: "
              "--filepath is refused: the server chooses each database's directory\n");
    const std::string listed = as_root("list databases -p\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(listed, found, std::regex("fp_db\t(\\.\\./databases/[0-9a-f]{16})\n"))) << listed;
    // The directory shown is the one the server opened: it holds the lock
    // of the open database.
    EXPECT_TRUE(std::filesystem::is_regular_file(server.directory() + "/server/" + found[1].str() + "/database.lock"))
        << server.directory() << " " << found[1];
    const catalogue now(server);
    EXPECT_EQ(now.definition->models.at(trel::database_name("fp_db")).ptr_t()->description(), "");
}

TEST_F(UsersShell, DropGroupTakesItOutOfEveryDatabaseAndUserInNameOrder)
{
    ASSERT_EQ(lines_beginning(as_root("add group dg_g\nadd group dg_keep\n"
                                      "create database dg_db2 --groups=dg_g,root\n"
                                      "create database dg_db1 --groups=root,dg_g\n"
                                      "add user dg_u3 --password=x -h=dg_g\n"
                                      "add user dg_u1 --password=x -h=dg_keep,dg_g\n"
                                      "add user dg_u2 --password=x -h=dg_g\n"
                                      "add user dg_g --password=x -h=dg_keep\n"),
                              "ERROR")
                  .size(),
              0u);
    EXPECT_EQ(as_root("drop group dg_g\nyes\n"), "Removing group 'dg_g' from db 'dg_db1',\n"
                                                 "Removing group 'dg_g' from db 'dg_db2',\n"
                                                 "Removing group 'dg_g' from user 'dg_u1',\n"
                                                 "Removing group 'dg_g' from user 'dg_u2',\n"
                                                 "Removing group 'dg_g' from user 'dg_u3',\n"
                                                 "Deleting group 'dg_g'...\n"
                                                 "Group 'dg_g' deleted.\n");
    {
        const catalogue now(server);
        EXPECT_FALSE(now.has_group("dg_g"));
        EXPECT_TRUE(now.in_group("dg_db1", "root"));
        EXPECT_TRUE(now.in_group("dg_db2", "root"));
        EXPECT_EQ(now.definition->models.at(trel::database_name("dg_db1")).ptr_t()->groups().size(), 1u);
        EXPECT_EQ(now.groups_of("dg_u1"), std::vector<std::string>{"dg_keep"});
        EXPECT_TRUE(now.groups_of("dg_u2").empty());
        // A user named as the dropped group stays.
        EXPECT_TRUE(now.has_user("dg_g"));
    }
    // A user whose id is a group's name: the user goes, the group stays.
    EXPECT_EQ(as_root("drop user dg_keep\n"), "ERROR: User 'dg_keep' was NOT deleted: "
                                              "User 'dg_keep' not found.\n");
    EXPECT_EQ(as_root("drop user dg_g -f\n"), "Deleting user 'dg_g'...\nUser 'dg_g' deleted.\n");
    const catalogue now(server);
    EXPECT_FALSE(now.has_user("dg_g"));
    EXPECT_TRUE(now.has_group("dg_keep"));
}

// The user logs in to a database of her group's; set password then holds
// for the next login, and the old password no longer does.
TEST_F(UsersShell, SetPasswordHoldsForTheNextLoginAndTheOldOneIsRefused)
{
    {
        auto root = server.root_client();
        root->create_group(trel::group_id("sp_staff"), "");
        root->create_database(trel::database_name("sp_db"), trel::group_id("sp_staff"));
        root->create_user(trel::user_id("sp_ann"), trel::password("first"),
                          std::vector<trel::group_id>{trel::group_id("sp_staff")}, "");
    }
    struct row {
        const char* what;
        std::string lines;
        std::string output;
        std::string password_after;
    };
    const row rows[] = {
        {"given", "set password --old_password=first --password=second\n", "User 'sp_ann' was updated.\n", "second"},
        {"asked", "set password\nsecond\nthird\nthird\n", "User 'sp_ann' was updated.\n", "third"},
        {"only the new one given: asked", "set password -p=ignored\nthird\nfourth\nfourth\n",
         "User 'sp_ann' was updated.\n", "fourth"},
        {"a bare option with the other given: asked", "set password -o=fourth -p\nfourth\nfifth\nfifth\n",
         "User 'sp_ann' was updated.\n", "fifth"},
        {"differing answers", "set password\nfifth\nsixth\nSixth\n",
         "ERROR: User 'sp_ann' was NOT modified: "
         "Passwords do not match\n",
         "fifth"},
        {"an empty new password", "set password -o=fifth -p=\n",
         "ERROR: User 'sp_ann' was NOT modified: the new password is empty\n", "fifth"},
        {"end of input", "set password\nfifth\nsixth\n",
         ""
         "ERROR: no password was entered; User 'sp_ann' was NOT modified.\n",
         "fifth"},
    };
    std::string current = "first";
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(as_user("sp_ann", current, "sp_db", r.lines), r.output);
        EXPECT_TRUE(logs_in(server, "sp_ann", r.password_after, "sp_db"));
        if (r.password_after != current) {
            EXPECT_FALSE(logs_in(server, "sp_ann", current, "sp_db"));
        }
        current = r.password_after;
    }
    // A wrong old password: the server's refusal, and nothing changed.
    const std::string wrong = as_user("sp_ann", current, "sp_db", "set password -o=wrong -p=seventh\n");
    const auto errors = lines_beginning(wrong, "ERROR: ");
    ASSERT_EQ(errors.size(), 1u) << wrong;
    EXPECT_EQ(errors[0].rfind("ERROR: User 'sp_ann' was NOT modified: The password given is not the user's current password", 0), 0u)
        << errors[0];
    EXPECT_TRUE(logs_in(server, "sp_ann", current, "sp_db"));
    EXPECT_FALSE(logs_in(server, "sp_ann", "seventh", "sp_db"));
    // The shell's own login with the first password is refused.
    const std::string first = as_user("sp_ann", "first", "sp_db", "set password -o=first -p=again\n");
    EXPECT_NE(first.find("ERROR: Login refused for user"), std::string::npos) << first;
    EXPECT_EQ(first.find("updated"), std::string::npos) << first;
}

// Names and descriptions reach the terminal: a control character or a byte
// outside UTF-8 in one shows as '?', so that a line feed cannot forge a row
// and an escape sequence cannot reach the terminal.
TEST_F(UsersShell, ListingsShowControlCharactersAsQuestionMarks)
{
    // Names of a prefix no other case uses: they share the server.
    auto client = server.root_client();
    client->create_group(trel::group_id("qm\x1b[2Jg"), "kept\n\tforged\x1b[31m\xc2\x9b\xff");
    client->create_user(trel::user_id("qm_user"), trel::password("pw"), trel::group_id("qm\x1b[2Jg"),
                        "desc\nroot\tforged");
    client->create_database(trel::database_name("qm_db"), trel::group_id("qm\x1b[2Jg"), "db\x1b]0;t\x07 \xc3\xa9");
    client->close();
    struct listing {
        const char* line;
        const char* prefix;
        const char* row;
    };
    const listing cases[] = {
        {"list groups -d", "qm", "qm?[2Jg\tkept??forged?[31m??"},
        {"list users -d -g", "qm_user", "qm_user\tqm?[2Jg\tdesc?root?forged"},
        {"list databases -d -g", "qm_db", "qm_db\tqm?[2Jg\tdb?]0;t? \xc3\xa9"},
        {"dbconfig list qm_db -d -g", "  ", "  description: db?]0;t? \xc3\xa9"},
    };
    for (const listing& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string out = as_root(std::string(c.line) + "\n");
        const std::vector<std::string> rows = lines_beginning(out, c.prefix);
        ASSERT_FALSE(rows.empty()) << out;
        EXPECT_EQ(rows.front(), c.row) << out;
        for (const char ch : out)
            EXPECT_FALSE((static_cast<unsigned char>(ch) < 0x20 && ch != '\n' && ch != '\t') || ch == 0x7f) << out;
    }
    as_root("drop database qm_db -f\n");
    as_root("drop user qm_user -f\n");
    as_root("drop group qm\x1b[2Jg -f\n");
    EXPECT_FALSE(catalogue(server).has_group("qm\x1b[2Jg"));
}

// The names typed in success lines are shown as the listings show them: a
// control character of a name never reaches the terminal.
TEST_F(UsersShell, SuccessLinesShowTypedNamesAsText)
{
    EXPECT_EQ(as_root("add group sl\x1b[31mg\ncreate database sl\x1b[31mdb --groups=root\n"
                      "add user sl\x1b[31mu --password=x\nmodify user sl\x1b[31mu -d=x\n"
                      "drop user sl\x1b[31mu -f\ndrop database sl\x1b[31mdb -f\ndrop group sl\x1b[31mg -f\n"),
              "Added group 'sl?[31mg'\nCreated database 'sl?[31mdb'\nAdded user 'sl?[31mu'\n"
              "User 'sl?[31mu' was updated.\n"
              "Deleting user 'sl?[31mu'...\nUser 'sl?[31mu' deleted.\n"
              "Deleting database 'sl?[31mdb'...\nDatabase 'sl?[31mdb' was deleted.\n"
              "Deleting group 'sl?[31mg'...\nGroup 'sl?[31mg' deleted.\n");
    EXPECT_FALSE(catalogue(server).has_group("sl\x1b[31mg"));
}

// The lines of the server's log files that a level wrote.
std::size_t log_lines(const live_server& server, const std::string& level)
{
    std::size_t count = 0;
    for (const auto& f : std::filesystem::directory_iterator(server.directory() + "/log")) {
        std::istringstream in(treld_test::read_file(f.path().string()));
        for (std::string line; std::getline(in, line);)
            count += line.rfind(level + "|", 0) == 0 ? 1 : 0;
    }
    return count;
}

// The count once it stays the same for a while: the server's logger writes
// behind.
std::size_t settled_count(const live_server& server, const std::string& level)
{
    std::size_t last = log_lines(server, level);
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::size_t now = log_lines(server, level);
        if (now == last)
            break;
        last = now;
    }
    return last;
}

TEST_F(UsersShell, ServerLogLevelsSwitchedOnAndOffShowInTheServersLog)
{
    // Whatever the levels were, trace and detail start off here.
    ASSERT_EQ(as_root("server logs -d=trace,detail\n"), "");
    const std::string before = as_root("server logs -l\n");
    ASSERT_EQ(before.rfind("levels enabled: ", 0), 0u) << before;
    EXPECT_EQ(before.find("trace"), std::string::npos);
    const std::size_t quiet = log_lines(server, "trace");
    // A level of no such name refuses the line: nothing is switched.
    EXPECT_EQ(as_root("server logs -e=trace,Info\n"),
              "ERROR: server logs: enable takes error, warning, info, trace, detail or database, not 'Info'\n");
    EXPECT_EQ(as_root("server logs -l\n"), before);

    // Listed in level order, after the change on the same line.
    const std::string on = as_root("server logs -e=detail,trace -l\n");
    EXPECT_NE(on.find("trace, detail"), std::string::npos) << on;
    EXPECT_EQ(as_root("list groups > groups.txt\n"), "");
    EXPECT_TRUE(treld_test::eventually([&] { return log_lines(server, "trace") > quiet; })) << quiet;

    // Named under both: off. No arguments: the levels listed, as its help
    // says.
    EXPECT_EQ(as_root("server logs -e=trace -d=trace,detail -l\n"), before);
    EXPECT_EQ(as_root("server logs\n"), before);
    EXPECT_EQ(as_root("server logs list\n"), before);
    // Once the logger has written what came before, no trace line comes.
    const std::size_t settled = settled_count(server, "trace");
    EXPECT_EQ(as_root("list groups > groups.txt\n"), "");
    EXPECT_FALSE(
        treld_test::eventually([&] { return log_lines(server, "trace") != settled; }, std::chrono::seconds(1)));
    // A bare level option is the shell's error: nothing is switched.
    const std::string bare = as_root("server logs -e\n");
    EXPECT_EQ(bare, "ERROR: value expected for -e\n");
}

} // namespace users_process_test
