// trel as a process against a live treld: logging in with the password
// piped on standard input, refused logins and unusable values, and the
// catalogue commands with their confirmations and refusals, checked through
// a client of the server's own.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "shell/tests/catalogue_reader.h"
#include "shell/tests/live_server.h"

namespace connect_process_test {

using shell_server_test::lines_beginning;
using shell_server_test::live_server;
using shell_server_test::shared_server;
using shell_server_test::trel_runner;

using shell_server_test::catalogue;

// Runs trel against one server that every test here refers to, so groups and databases a test
// leaves behind are still there for the next. Each test therefore keeps to names of its own, such
// as cw_, cd_, dd_, mg_, md_ and na_; reusing one could turn a "Created" into an "exists already".
// GoogleTest builds a new fixture for each test, so the runner is not carried over.
class ShellServer : public ::testing::Test {
protected:
    // A session as root on the server's database: the password, then lines.
    treld_test::finished as_root(const std::string& lines)
    {
        // The password is the first line of standard input and the commands follow it. The caller
        // ends each command with its own newline; a test that wants the input to stop at a
        // question simply adds nothing after the command.
        return shell.run(trel_runner::login_args(server), server.root_password() + "\n" + lines);
    }
    std::string login_line() const { return trel_runner::logging_in(server); }

    // A reference and not a copy: the server outlives the fixture, while the runner below is made
    // anew with it.
    live_server& server = shared_server();
    trel_runner shell;
};

TEST_F(ShellServer, RootLogsInWithThePasswordPipedAndTheLinesRun)
{
    // The whole output is compared, so a prompt, an echo of the password or any other extra line
    // would fail the test.
    const auto r = as_root("add group login_g1\n");
    EXPECT_EQ(r.output, login_line() + "Added group 'login_g1'\n");
    EXPECT_EQ(r.status, 0);
    // Given lines after a connect that succeeds also end with 0.
    std::vector<std::string> args = trel_runner::login_args(server);
    // The words after "--" make up one command, add group login_g2. Standard input then holds the
    // password alone.
    for (const char* more : {"--", "add", "group", "login_g2"})
        args.emplace_back(more);
    const auto given = shell.run(args, server.root_password() + "\n");
    EXPECT_EQ(given.output, login_line() + "Added group 'login_g2'\n");
    EXPECT_EQ(given.status, 0);
    EXPECT_TRUE(catalogue(server).has_group("login_g2"));
}

// connect while connected: a login that succeeds replaces the connection
// (here with one to a user database, where the server's listings are no
// longer available); in a script one that is refused ends it, so that no
// line meant for the database it names runs on the one connected before.
TEST_F(ShellServer, ConnectWhileConnectedReplacesTheConnectionAndARefusedOneEndsTheScript)
{
    // Made through a client and not by the script, so that the script's output holds nothing but
    // the logins and the error.
    server.root_client()->create_database(trel::database_name("cw_db"), trel::group_id("root"));
    const std::string at = "-u=root -h=127.0.0.1 -P=" + std::to_string(server.port());
    // The input is read in this order: the password of the first login, the connect line, the
    // password its -p asks for, then list users. Without the second password line, list users
    // would be taken for the password.
    const auto replaced = as_root("connect cw_db " + at + " -p\n" + server.root_password() + "\nlist users\n");
    EXPECT_EQ(replaced.output, login_line() + trel_runner::logging_in(server, "cw_db") +
                                   "ERROR: list users needs a connection to the server's database trel::server\n");
    // Both logins succeed; the one refused command is enough to make the status 1.
    EXPECT_EQ(replaced.status, 1);

    // The password stands in the option, so no password line follows connect. The group could have
    // been added on the first connection, which is what makes its absence below show that the
    // script ended at the refused login and did not fall back.
    const auto refused = as_root("connect cw_db " + at + " --password=wrong\nlist users\nadd group cw_g\n");
    EXPECT_EQ(refused.output,
              login_line() + "ERROR: Login refused for user 'root': wrong password or unknown user\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(catalogue(server).has_group("cw_g"));
}

// Connected, version names both programs: the plain line, and the verbose
// form with both version objects.
TEST_F(ShellServer, VersionConnectedShowsTheShellAndTheServer)
{
    const auto plain = as_root("version\n");
    ASSERT_EQ(plain.status, 0) << plain.output;
    // rfind with position 0 matches only at the very beginning, so it serves as "starts with" here
    // and in the tests below. The assertion must come before the substr, which cuts off as many
    // characters as the login line has, whatever they are.
    ASSERT_EQ(plain.output.rfind(login_line(), 0), 0u) << plain.output;
    const std::string line = plain.output.substr(login_line().size());
    EXPECT_EQ(line.rfind("trel: ", 0), 0u) << line;
    EXPECT_NE(line.find(", treld: "), std::string::npos) << line;
    EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
    // Exactly one newline: both programs are named on the same line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;

    const auto verbose = as_root("version --verbose\n");
    ASSERT_EQ(verbose.status, 0) << verbose.output;
    const std::string text = verbose.output.substr(login_line().size());
    // The newline in the search text makes sure that the server's part begins a line of its own,
    // unlike in the plain form, where it follows a comma.
    const auto treld_at = text.find("\ntreld:");
    EXPECT_EQ(text.rfind("trel:", 0), 0u) << text;
    ASSERT_NE(treld_at, std::string::npos) << text;
    // "\ntreld: unknown\n" has 16 characters. Output that ended with it would be exactly treld_at
    // + 16 long and fail, so something longer than that placeholder must follow the server's name.
    EXPECT_GT(text.size(), treld_at + std::string("\ntreld: unknown\n").size()) << text;
}

TEST_F(ShellServer, ThePasswordComesFromTheFirstLineOfAFile)
{
    const std::string port = "-P=" + std::to_string(server.port());
    {
        // The second line makes a reader that takes the whole file end up with a wrong password,
        // which the first row below would show. Each stream is a temporary that closes at the end
        // of its statement, so the files are complete before trel starts.
        std::ofstream(shell.cwd / "root.password") << server.root_password() << "\nnot this line\n";
        std::ofstream(shell.cwd / "wrong.password") << "wrong\n";
        // Writes no bytes but creates the file, so that an empty file and a missing one are told
        // apart by their messages.
        std::ofstream(shell.cwd / "empty.password") << "";
    }
    struct row {
        std::string args;
        std::string output_prefix;
    };
    // The output must begin with these texts. The first row thus also says that no "Logging in"
    // line comes before the command's own output when the password is taken from a file, unlike in
    // the logins with a bare -p.
    const row rows[] = {
        {"--password_file=root.password", "Added group 'pf_g'\n"},
        {"--password_file=wrong.password", "ERROR: Login refused for user 'root': wrong password or unknown user\n"},
        {"--password_file=missing.password",
         "ERROR: cannot read the password file 'missing.password': No such file or directory\n"},
        {"--password_file=empty.password", "ERROR: cannot read the password file 'empty.password': it is empty\n"},
        // Read no further than a password line can go.
        {"--password_file=/dev/zero",
         "ERROR: cannot read the password file '/dev/zero': its first line is longer than 4096 bytes\n"},
        {"--password_file=root.password -p=x", "ERROR: give --password or --password_file, not both\n"},
    };
    for (const row& r : rows) {
        std::vector<std::string> args{"-u=root", "-h=127.0.0.1", port};
        // Splits the options at blanks, so the last row passes two arguments, the password file
        // and -p=x. An option value with a blank in it could not be written in this table.
        std::istringstream words(r.args);
        for (std::string w; words >> w;)
            args.push_back(w);
        // No password line goes first: the password comes from the file, so the first line of
        // input is already a command. Only the first row gets as far as adding the group, so it is
        // never added twice.
        const auto run = shell.run(args, "add group pf_g\n");
        EXPECT_EQ(run.output.rfind(r.output_prefix, 0), 0u) << run.output;
        // A refused row gives one error and no second one for the piped command, which must not
        // run; the accepted row gives none.
        EXPECT_EQ(lines_beginning(run.output, "ERROR").size(), r.output_prefix.starts_with("ERROR") ? 1u : 0u);
    }
}

// The settings' "log_object_ids" switches the client's object-id lines on
// only for the exact text "true"; the switch is announced before the login.
TEST_F(ShellServer, TheSettingsSwitchObjectIdLoggingOnlyForTrue)
{
    struct row {
        const char* setting; // the line of .trel_config; empty: no file
        bool logs;
    };
    const row rows[] = {{"log_object_ids: true\n", true}, {"log_object_ids: yes\n", false},
                        {"log_object_ids: false\n", false}, {"", false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.setting);
        const std::string settings = shell.home / ".trel_config";
        // The home directory is the same for all rows, so the file of the row before has to go,
        // above all for the last row, which wants none. Removing a file that does not exist is no
        // error, which covers the first round.
        std::filesystem::remove(settings);
        // Tests the first character: an empty setting leaves the file out altogether and does not
        // write an empty one.
        if (*r.setting)
            std::ofstream(settings) << r.setting;
        const auto run = as_root("version\n");
        ASSERT_EQ(run.output.rfind(login_line(), 0), 0u) << run.output;
        const std::string after = run.output.substr(login_line().size());
        // Compares two truth values, so a row with the switch off also demands that the
        // announcement is absent.
        EXPECT_EQ(after.rfind("log_object_ids: true\n", 0) == 0, r.logs) << after;
        // Loading the server definition takes objects from the server: with
        // the switch on, each decision is a line naming its object id.
        EXPECT_EQ(after.find("] @ ") != std::string::npos, r.logs) << after;
        // A value other than "true" is passed over without complaint: "yes" leaves the switch off
        // and is not reported as an error.
        EXPECT_TRUE(lines_beginning(run.output, "ERROR").empty()) << run.output;
    }
}

TEST_F(ShellServer, ARefusedLoginIsOneErrorLineAndNothingRuns)
{
    struct row {
        const char* what;
        std::vector<std::string> args;
        // Only the first row starts its input with a password line; the others give the password
        // as an option, so their input begins with the command.
        std::string input;
        std::string error_prefix;
    };
    const std::string port = "-P=" + std::to_string(server.port());
    // Nothing listens on this port, so the connection itself fails before any password matters.
    const int closed = treld_test::free_port();
    const row rows[] = {
        {"wrong password", trel_runner::login_args(server), "wrong\nadd group refused_g\n",
         "ERROR: Login refused for user 'root': wrong password or unknown user"},
        {"empty password",
         {"-u=root", "-h=127.0.0.1", port, "--password="},
         "add group refused_g\n",
         "ERROR: Login refused for user 'root': wrong password or unknown user"},
        {"no such user",
         {"-u=nobody_here", "-h=127.0.0.1", port, "--password=x"},
         "add group refused_g\n",
         "ERROR: Login refused for user 'nobody_here': wrong password or unknown user"},
        // In words: no class name of the socket library's.
        {"closed port",
         {"-u=root", "-h=127.0.0.1", "-P=" + std::to_string(closed), "--password=x"},
         "add group refused_g\n",
         "ERROR: Cannot connect to 127.0.0.1:" + std::to_string(closed) + ": Connection refused."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto run = shell.run(r.args, r.input);
        const auto errors = lines_beginning(run.output, "ERROR: ");
        ASSERT_EQ(errors.size(), 1u) << run.output;
        // Only the beginning is compared, since the error line may go on after it.
        EXPECT_EQ(errors[0].compare(0, r.error_prefix.size(), r.error_prefix), 0) << errors[0];
        EXPECT_EQ(run.output.find("Added group"), std::string::npos);
        EXPECT_EQ(run.status, 1);
    }
    // One look after the loop covers every row, because all of them try to add the same group and
    // none removes it.
    EXPECT_FALSE(catalogue(server).has_group("refused_g"));
}

TEST_F(ShellServer, UnusableValuesAreRefusedBeforeAnythingIsSentOrAsked)
{
    struct row {
        std::vector<std::string> args;
        std::string output;
    };
    const std::string port = "-P=" + std::to_string(server.port());
    // 65536 is one above the highest port, 65535. "80x" would pass as 80 if the conversion stopped
    // at the first character that is no digit, and the number of twenty nines is too large even
    // for 64 bits, so it must be refused and not wrapped into range.
    const row rows[] = {
        {{"-u=root", "-P=0", "-p"}, "ERROR: invalid port '0'\n"},
        {{"-u=root", "-P=65536", "-p"}, "ERROR: invalid port '65536'\n"},
        {{"-u=root", "-P=-1", "-p"}, "ERROR: invalid port '-1'\n"},
        {{"-u=root", "-P=80x", "-p"}, "ERROR: invalid port '80x'\n"},
        {{"-u=root", "-P=", "-p"}, "ERROR: invalid port ''\n"},
        {{"-u=root", "-P=99999999999999999999", "-p"}, "ERROR: invalid port '99999999999999999999'\n"},
        {{"-u=", "-h=127.0.0.1", port, "-p"}, "ERROR: the user id is empty\n"},
        {{"-u=root", "-h=", port, "-p"}, "ERROR: the host is empty\n"},
        {{"db=", "-u=root", "-h=127.0.0.1", port, "-p"}, "ERROR: the database name is empty\n"},
    };
    for (const row& r : rows) {
        // The password line would be taken for a command if it were read.
        const auto run = shell.run(r.args, "add group unusable_g\n");
        // Equality leaves no room for a login line before the error or for an "unknown command"
        // after it.
        EXPECT_EQ(run.output, r.output) << r.args[1];
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_FALSE(catalogue(server).has_group("unusable_g"));
}

TEST_F(ShellServer, CreateDatabaseAndAddGroupReportRefusalsAndEmptyNames)
{
    const auto r = as_root("create database cd_db1 --groups=cd_g1,root -d=first\n"
                           "create database cd_db1\n"
                           "create database\n"
                           "create database cd_db2 --groups=cd_g1,,root\n"
                           "add group cd_g2 -d=second\n"
                           "add group cd_g2\n"
                           "add group\n"
                           "create database cd_db3 > out.txt\n");
    const auto errors = lines_beginning(r.output, "ERROR: ");
    ASSERT_EQ(errors.size(), 5u) << r.output;
    // A name that exists is said to exist.
    EXPECT_EQ(errors[0].rfind("ERROR: Database 'cd_db1' exists already", 0), 0u)
        << errors[0];
    EXPECT_EQ(errors[1], "ERROR: the database name is empty");
    // The list "cd_g1,,root" has an empty item between its two commas. It is refused and not
    // skipped, and the database is not made without it.
    EXPECT_EQ(errors[2], "ERROR: a group name is empty");
    EXPECT_EQ(errors[3].rfind("ERROR: Group 'cd_g2' exists already", 0), 0u)
        << errors[3];
    EXPECT_EQ(errors[4], "ERROR: the group id is empty");
    EXPECT_EQ(lines_beginning(r.output, "Created database "),
              (std::vector<std::string>{"Created database 'cd_db1'", "Created database 'cd_db3'"}));
    EXPECT_EQ(lines_beginning(r.output, "Added group "), std::vector<std::string>{"Added group 'cd_g2'"});
    // The confirmation for cd_db3 is expected among the output lines above, so the redirection
    // does not carry it into the file.
    EXPECT_EQ(treld_test::read_file(shell.cwd / "out.txt"), "");
    // The last line succeeded, yet the status still reports the earlier errors.
    EXPECT_EQ(r.status, 1);

    const catalogue now(server);
    EXPECT_TRUE(now.has_database("cd_db1"));
    EXPECT_FALSE(now.has_database("cd_db2"));
    EXPECT_EQ(now.database("cd_db1").description(), "first");
    // No add group line names cd_g1: creating the database with it in --groups made the group as
    // well.
    EXPECT_TRUE(now.has_group("cd_g1"));
    EXPECT_EQ(now.group("cd_g2").description(), "second");
    EXPECT_FALSE(now.has_group(""));
    EXPECT_FALSE(now.has_database(""));
}

TEST_F(ShellServer, DropDatabaseGoesOnOnlyAfterYesOrForce)
{
    struct row {
        const char* what;
        std::string line;
        std::string answer;
        bool dropped;
    };
    // Only the exact line "yes" agrees: another case, a short form or a trailing blank cancels,
    // and so does the end of the input. For --force its presence counts and not its value, so
    // -f=no drops the database too.
    const row rows[] = {
        {"no", "drop database dd_db", "no\n", false},
        {"y", "drop database dd_db", "y\n", false},
        {"Yes", "drop database dd_db", "Yes\n", false},
        {"yes and a blank", "drop database dd_db", "yes \n", false},
        {"empty answer", "drop database dd_db", "\n", false},
        {"end of input", "drop database dd_db", "", false},
        {"yes", "drop database dd_db", "yes\n", true},
        {"--force", "drop database dd_db --force", "", true},
        {"-f with a value", "drop database dd_db -f=no", "", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each round starts from a database just made; the exact output also proves that the round
        // before left none behind.
        const auto made = as_root("create database dd_db --groups=root\n");
        ASSERT_EQ(made.output, login_line() + "Created database 'dd_db'\n");
        const auto run = as_root(r.line + "\n" + r.answer);
        // This line is printed before the answer is read, so it also stands at the beginning of a
        // cancelled run.
        const std::string begin = login_line() + "Deleting database 'dd_db'...\n";
        if (r.dropped)
            EXPECT_EQ(run.output, begin + "Database 'dd_db' was deleted.\n");
        else
            EXPECT_EQ(run.output, begin + "Cancelled.\nDatabase 'dd_db' was NOT deleted.\n");
        EXPECT_EQ(catalogue(server).has_database("dd_db"), !r.dropped);
        if (!r.dropped) {
            // A cancelled round leaves the database in place, and the next round's create would be
            // refused as "exists already". The assertion stops the test here instead of letting
            // the later rows fail for that reason.
            ASSERT_EQ(as_root("drop database dd_db -f\n").output, begin + "Database 'dd_db' was deleted.\n");
        }
    }
    // A name the catalogue does not hold: nothing asked, so the answer is
    // a line of its own, which names no command.
    const auto unknown = as_root("drop database dd_none\nyes\n");
    EXPECT_EQ(unknown.output, login_line() + "ERROR: Database 'dd_none' was NOT deleted: "
                                             "Database 'dd_none' not found.\n"
                                             "ERROR: unknown command 'yes'\n");
    EXPECT_EQ(unknown.status, 1);
}

TEST_F(ShellServer, ModifyGroupRenamesKeepingItsMembersAndRefusesTakenIds)
{
    // mg_db is given mg_a as a group before the rename, so that the end of the test can check the
    // membership under the new id.
    const auto made = as_root("add group mg_a\nadd group mg_b\ncreate database mg_db --groups=mg_a,root\n");
    ASSERT_EQ(lines_beginning(made.output, "ERROR").size(), 0u) << made.output;
    // The first line renames, describes and sets two properties at once, and the second clears one
    // of them again. The line with no options at all is no error and counts as an update.
    const auto r = as_root("modify group mg_a --new_groupid=mg_c -d=renamed -p=k:v,gone:x\n"
                           "modify group mg_c -p=gone:<unset>\n"
                           "modify group mg_c --new_groupid=mg_b\n"
                           "modify group mg_none -d=x\n"
                           "modify group mg_b --new_groupid=\n"
                           "modify group mg_b\n"
                           "modify group mg_b -p=broken\n");
    // The first command prints two lines, and the second of them still uses the old id, mg_a. A
    // refused command prints one error and the next one runs.
    EXPECT_EQ(r.output, login_line() + "Group 'mg_a' renamed to 'mg_c'.\n"
                                       "Group 'mg_a' was updated.\n"
                                       "Group 'mg_c' was updated.\n"
                                       "ERROR: Group 'mg_c' was NOT modified: "
                                       "group id 'mg_b' already exist\n"
                                       "ERROR: Group 'mg_none' was NOT modified: "
                                       "Group 'mg_none' not found.\n"
                                       "ERROR: Group 'mg_b' was NOT modified: "
                                       "the new group id is empty\n"
                                       "Group 'mg_b' was updated.\n"
                                       "ERROR: Group 'mg_b' was NOT modified: "
                                       "--property takes items <key>:<value> separated by ',' "
                                       "(the value <unset> clears the key), not 'broken'\n");
    const catalogue now(server);
    // Asserted, as the group is fetched by this id below; the lookups of "k" are guarded in the
    // same way before the pointer is followed.
    ASSERT_TRUE(now.has_group("mg_c"));
    EXPECT_FALSE(now.has_group("mg_a"));
    EXPECT_TRUE(now.has_group("mg_b"));
    trel::DBGroup& renamed = now.group("mg_c");
    EXPECT_EQ(renamed.description(), "renamed");
    ASSERT_NE(renamed.options().find("k"), nullptr);
    EXPECT_EQ(renamed.options().find("k")->value()->str(), "v");
    // "gone" was set to x by the first line and cleared by the second, so this tests the clearing
    // and not a key that never existed.
    EXPECT_EQ(renamed.options().find("gone"), nullptr);
    // The database refers to the group object, which now carries the new id.
    EXPECT_TRUE(now.in_group("mg_db", "mg_c"));
}

TEST_F(ShellServer, ModifyDatabaseRenamesKeepingItsDataAndAppliesAllOrNothing)
{
    ASSERT_EQ(lines_beginning(as_root("add group md_g\ncreate database md_db --groups=root -d=old\n"
                                      "create database md_path\n")
                                  .output,
                              "ERROR")
                  .size(),
              0u);
    trel::obj_id definition_id;
    {
        const catalogue before(server);
        // Remembered to tell a rename from a copy under the new name: the same id must turn up
        // under md_db2.
        definition_id = before.definition->models.at(trel::database_name("md_db")).object_id();
        // Something stored in the database, to be found under its new name.
        auto data = server.root_client("md_db");
        trel::DBGroup kept(trel::group_id("kept"), "stored before the rename");
        data->commit(trel::obj_ref(&trel::DBGroup::kmv_class, &kept), trel::object_name("kept"));
        // kept is declared after data and so is destroyed before it; the client has to let go of
        // the object while it still exists.
        data->rmobj(trel::obj_ref(&trel::DBGroup::kmv_class, &kept));
    }
    // The first line names one group that exists and one that does not. The second then fails
    // because md_db is not in md_g, which shows that the valid half of the first was not applied
    // either.
    const auto r = as_root("modify database md_db -d=changed --add_groups=md_g,md_none\n"
                           "modify database md_db --rm_groups=md_g\n"
                           "modify database md_db -n=trel::server\n"
                           "modify database md_none -d=x\n"
                           "modify database md_db -n=md_db2 -d=new --add_groups=md_g -p=a:1\n"
                           "modify database md_db2 --add_groups=md_g --rm_groups=md_g\n"
                           "modify database md_path -f=/elsewhere\n");
    // Seven commands give seven messages. A database rename has no "renamed" line as a group's
    // has, and its update is reported under the old name, md_db.
    EXPECT_EQ(r.output, login_line() + "ERROR: Database 'md_db' was NOT modified: "
                                       "Group 'md_none' not found.\n"
                                       "ERROR: Database 'md_db' was NOT modified: "
                                       "Database is not a member of group 'md_g'.\n"
                                       "ERROR: Database 'md_db' was NOT modified: "
                                       "database name 'trel::server' already exist\n"
                                       "ERROR: Database 'md_none' was NOT modified: "
                                       "Database 'md_none' not found.\n"
                                       "Database 'md_db' was updated.\n"
                                       "Database 'md_db2' was updated.\n"
                                       "ERROR: Database 'md_path' was NOT modified: "
                                       "--filepath is refused: the server chooses each database's "
                                       "directory\n");
    {
        const catalogue now(server);
        EXPECT_FALSE(now.has_database("md_db"));
        ASSERT_TRUE(now.has_database("md_db2"));
        // The definition was changed in place and not replaced by a new object.
        EXPECT_EQ(now.definition->models.at(trel::database_name("md_db2")).object_id(), definition_id);
        const auto& renamed = now.database("md_db2");
        EXPECT_EQ(renamed.description(), "new");
        // The directory is the one the server made.
        EXPECT_TRUE(std::regex_match(now.database("md_path").path(), std::regex("\\.\\./databases/[0-9a-f]{16}")))
            << now.database("md_path").path();
        ASSERT_NE(renamed.options().find("a"), nullptr);
        EXPECT_EQ(renamed.options().find("a")->value()->str(), "1");
        // Added and removed again in one line: outside the group.
        EXPECT_FALSE(now.in_group("md_db2", "md_g"));
    }
    // The data stayed with the database.
    auto data = server.root_client("md_db2");
    trel::obj_ref target(&trel::DBGroup::kmv_class, nullptr);
    // The cast is right only because the target names DBGroup's own class.
    auto* kept = static_cast<trel::DBGroup*>(data->request(target, trel::object_name("kept")));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->description(), "stored before the rename");
    // The test deletes the object it was handed, and takes it out of the client first, in the same
    // order as for the stored one above.
    data->rmobj(target);
    delete kept;
}

TEST_F(ShellServer, AUserOutsideTheServersGroupsCannotChangeTheCatalogue)
{
    {
        // na_ann belongs to na_staff alone, and na_db is given that group, so she has a database
        // of her own but no share in the server's.
        auto root = server.root_client();
        root->create_group(trel::group_id("na_staff"), "");
        root->create_database(trel::database_name("na_db"), trel::group_id("na_staff"));
        root->create_user(trel::user_id("na_ann"), trel::password("ann-pw"),
                          std::vector<trel::group_id>{trel::group_id("na_staff")}, "");
    }
    const std::string port = "-P=" + std::to_string(server.port());
    // No database is named, so this login is for the server's own. Just one error is required and
    // its wording is left open: the test does not say whether the login or the command is refused.
    const auto to_server = shell.run({"-u=na_ann", "-h=127.0.0.1", port, "-p"}, "ann-pw\ncreate database na_x\n");
    const auto errors = lines_beginning(to_server.output, "ERROR: ");
    ASSERT_EQ(errors.size(), 1u) << to_server.output;
    EXPECT_EQ(to_server.output.find("Created"), std::string::npos);
    // Connected to a database of her own, the catalogue commands do not run.
    const auto own = shell.run({"na_db", "-u=na_ann", "-h=127.0.0.1", port, "-p"},
                               "ann-pw\ncreate database na_x\nadd group na_y\ndrop database na_db -f\n");
    const std::string needs = " needs a connection to the server's database trel::server\n";
    // All three commands are refused one by one, each with its own error, even the forced drop of
    // the database she is connected to.
    EXPECT_EQ(own.output, "Logging in as na_ann to na_db on 127.0.0.1:" + std::to_string(server.port()) + ".\n" +
                              "ERROR: create database" + needs + "ERROR: add group" + needs + "ERROR: drop database" +
                              needs);
    EXPECT_EQ(own.status, 1);
    const catalogue now(server);
    // Both runs tried to create na_x, so this one check covers them both.
    EXPECT_FALSE(now.has_database("na_x"));
    EXPECT_FALSE(now.has_group("na_y"));
    EXPECT_TRUE(now.has_database("na_db"));
}

} // namespace connect_process_test
