/*
 * Tests how a treld command line and a settings file become the settings a server runs with, and
 * how a create command becomes a plan and then directories and a file. The run tests write a
 * settings file, hand the parsed arguments and a home directory to resolve_run_settings, and look
 * at the settings or the exact error text it gives back. The create tests check the paths that
 * plan_create works out, and carry one plan through create_server_files twice. Tests that write
 * files do so in a temp_dir of their own, so they need no order among themselves.
 */
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/filepath.h"
#include "treld/server_files.h"
#include "srl/xml/xml_file.h"
#include "testing/temp_dir.h"

namespace {

using namespace trel::treld;
using trel::testkit::temp_dir;

// Puts the program name in front, as argv[0] would be, so that callers list just the arguments.
// The vector is taken by value because it is changed here.
command_line parse(std::vector<std::string> rest)
{
    rest.insert(rest.begin(), "treld");
    return parse_command_line(rest);
}

// A failed ASSERT returns from this helper alone: the calling test is marked failed but runs on,
// and may then report missing settings as well.
void write_settings(const std::string& path, server_settings s)
{
    ASSERT_TRUE(trel::to_xml<server_settings>(path.c_str(), &s));
}

TEST(RunSettings, FoundInTheHomeBaseDirectoryOrNot)
{
    temp_dir home;
    run_settings missing = resolve_run_settings(parse({}), home.path());
    EXPECT_FALSE(missing.settings);
    // The text names the directory that was searched, so it is built from the home path passed in
    // and not from the real home of whoever runs the test.
    EXPECT_EQ(missing.error, "ERROR, either configuration file (-f), or server directory must be given or, server "
                             "must exist in '" + home.path() + "/.trel'\n");

    // The directory has to exist before the settings file can be written into it.
    ASSERT_EQ(::mkdir((home / ".trel").c_str(), 0700), 0);
    server_settings s;
    s.port = 9100;
    write_settings(home / ".trel/trel.config", s);
    run_settings found = resolve_run_settings(parse({"1234", "h", "--log-info"}), home.path());
    ASSERT_TRUE(found.settings) << found.error;
    // Host and port arguments of this form are lost to the file's.
    EXPECT_EQ(found.settings->port, 9100);
    EXPECT_EQ(found.settings->host, "localhost");
}

TEST(RunSettings, ConfigFileThenArguments)
{
    temp_dir dir;
    server_settings s;
    s.port = 9200;
    s.host = "file.host";
    write_settings(dir / "cfg", s);
    run_settings before = resolve_run_settings(parse({"9999", "-f", dir / "cfg"}), dir.path());
    ASSERT_TRUE(before.settings);
    EXPECT_EQ(before.settings->port, 9200);
    run_settings after = resolve_run_settings(parse({"-f", dir / "cfg", "h2", "9300", "-d"}), dir.path());
    ASSERT_TRUE(after.settings);
    EXPECT_EQ(after.settings->port, 9300);
    EXPECT_EQ(after.settings->host, "h2");

    // A file that is missing or no settings document: no settings, an error line.
    std::ofstream(dir / "broken") << "<objectlibrary><not closed";
    for (const std::string& bad : {dir / "absent", dir / "broken"}) {
        run_settings r = resolve_run_settings(parse({"-f", bad}), dir.path());
        EXPECT_FALSE(r.settings);
        EXPECT_EQ(r.error, "ERROR, cannot read the settings file '" + bad + "'.\n");
    }
}

// Settings a server cannot run with are refused when they are read, before
// anything is made or started, naming the setting; so is a settings file
// larger than any settings document.
TEST(RunSettings, SettingsThatCannotBeUsedAreRefusedNamingTheSetting)
{
    temp_dir dir;
    // One row for each case: change edits default settings, and said is the middle part of the
    // error expected. The lambdas capture nothing, which is what lets them convert to plain
    // function pointers. The accepted rows hold the edges, ports 1 and 65535 and limits of 0, and
    // the refused ones lie beyond them.
    const struct {
        const char* name;
        void (*change)(server_settings&);
        std::string said; // empty: taken
    } rows[] = {
        {"the defaults", [](server_settings&) {}, ""},
        {"the lowest port", [](server_settings& s) { s.port = 1; }, ""},
        {"the highest port", [](server_settings& s) { s.port = 65535; }, ""},
        {"no limits", [](server_settings& s) { s.max_connections = s.login_seconds = s.max_unfetched = 0; }, ""},
        {"port 0", [](server_settings& s) { s.port = 0; }, "the setting 'port' is 0: a port is a number from 1 to 65535"},
        {"a port past the highest", [](server_settings& s) { s.port = 99999; },
         "the setting 'port' is 99999: a port is a number from 1 to 65535"},
        {"a negative port", [](server_settings& s) { s.port = -1; },
         "the setting 'port' is -1: a port is a number from 1 to 65535"},
        {"no host", [](server_settings& s) { s.host.clear(); }, "the setting 'host' is empty"},
        {"no server directory", [](server_settings& s) { s.server_directory.clear(); },
         "the setting 'server_directory' is empty"},
        {"no log directory", [](server_settings& s) { s.log_directory.clear(); }, "the setting 'log_directory' is empty"},
        {"negative max_connections", [](server_settings& s) { s.max_connections = -1; },
         "the setting 'max_connections' is -1: it is the most connections served at once, 0 for half the limit of "
         "open files, or more"},
        {"negative login_seconds", [](server_settings& s) { s.login_seconds = -10; },
         "the setting 'login_seconds' is -10: it is the seconds a connection has to log in, 0 for no limit, or more"},
        {"negative max_unfetched", [](server_settings& s) { s.max_unfetched = -7; },
         "the setting 'max_unfetched' is -7: it is the most ids of one selection kept for fetching, 0 for "
         "1,000,000, or more"},
        {"negative debug_delay_start", [](server_settings& s) { s.debug_delay_start = -3; },
         "the setting 'debug_delay_start' is -3: it is a time in seconds, or more"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Fresh defaults for each row, so that a value spoiled by an earlier row cannot cause this
        // row's refusal. The file itself is written over each time.
        server_settings s;
        r.change(s);
        write_settings(dir / "cfg", s);
        const run_settings got = resolve_run_settings(parse({"-f", dir / "cfg"}), dir.path());
        if (r.said.empty()) {
            EXPECT_TRUE(got.settings) << got.error;
            continue;
        }
        EXPECT_FALSE(got.settings);
        // The division operator joins paths and binds tighter than +, so dir / "cfg" is formed
        // before the text around it is added. For port 0 the line ends "cannot be used: the
        // setting 'port' is 0: a port is a number from 1 to 65535.".
        EXPECT_EQ(got.error, "ERROR, the settings file '" + dir / "cfg" + "' cannot be used: " + r.said + ".\n");
    }
    // A port from the command line is read, and refused, with the command line.
    const command_line far = parse({"-f", dir / "cfg", "h", "70000", "-d"});
    // 70000 is above 65535, and the parsed command line already carries the refusal:
    // resolve_run_settings is not called here, so the state of the settings file plays no part.
    EXPECT_TRUE(far.refused);

    // A settings document is small: a larger file is read no further.
    std::ofstream(dir / "huge") << std::string(settings_file_limit + 1, ' ');
    // The file is one byte over the limit, the smallest size that counts as larger. Its message
    // differs from the one for an unreadable document, which shows that the size was the reason.
    const run_settings huge = resolve_run_settings(parse({"-f", dir / "huge"}), dir.path());
    EXPECT_FALSE(huge.settings);
    EXPECT_EQ(huge.error, "ERROR, cannot read the settings file '" + dir / "huge" + "': it is larger than " +
                              std::to_string(settings_file_limit) + " bytes.\n");
}

// A path argument is read in two ways, depending on whether the directory holds a trel.config.
// With one, it is a base directory and the file's port 9400 beats the 9000 given before it.
// Without one, it is the server directory itself, 9000 stands, and the database directory keeps
// its default.
TEST(RunSettings, ServerPathIsABaseDirectoryOrTheServerDirectory)
{
    temp_dir dir;
    ASSERT_EQ(::mkdir((dir / "base").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir / "plain").c_str(), 0700), 0);
    server_settings s;
    s.port = 9400;
    write_settings(dir / "base/trel.config", s);

    run_settings base = resolve_run_settings(parse({"9000", dir / "base"}), dir.path());
    ASSERT_TRUE(base.settings);
    EXPECT_EQ(base.settings->port, 9400);

    run_settings plain = resolve_run_settings(parse({"9000", dir / "plain"}), dir.path());
    ASSERT_TRUE(plain.settings);
    EXPECT_EQ(plain.settings->port, 9000);
    EXPECT_EQ(plain.settings->server_directory, dir / "plain");
    EXPECT_EQ(plain.settings->database_directory, "databases");

    // A path that does not exist is thrown as an exception, unlike a missing -f file, which comes
    // back as an error text.
    EXPECT_THROW(resolve_run_settings(parse({dir / "absent"}), dir.path()), trel::filepath::exception_file_path_error);
}

TEST(CreatePlan, BaseDirectoryForms)
{
    temp_dir dir;
    const std::string base = dir / "srv";
    create_plan plan = plan_create(parse({"create", base, "h.example", "9000"}), dir.path());
    // The base directory is resolved after planning because planning itself makes it: the same
    // create is refused further down as already existing, with nothing else having made the
    // directory in between. The planned paths are expected in resolved form, so any symbolic link
    // in the temporary path must be followed here too.
    const std::string real = trel::filepath(base).realpath().str();
    EXPECT_EQ(plan.config_file, real + "/trel.config");
    EXPECT_EQ(plan.settings.server_directory, real + "/server");
    EXPECT_EQ(plan.settings.database_directory, real + "/databases");
    EXPECT_EQ(plan.settings.log_directory, real + "/log");
    EXPECT_EQ(plan.settings.host, "h.example");
    EXPECT_EQ(plan.settings.port, 9000);

    try {
        plan_create(parse({"create", base}), dir.path());
        // Reached when nothing was thrown; it ends the test as failed. An exception not derived
        // from runtime_error would pass the handler by and fail the test as well.
        FAIL() << "an existing base directory was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create a database in an already existing directory: '" + base + "'");
    }
    const std::string orphan = dir / "no/such";
    try {
        plan_create(parse({"create", orphan}), dir.path());
        FAIL() << "a base directory without parent was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Parent directory must exist: '" + orphan + "'");
    }
    // The refusal must come before any directory is made, so the missing parent is still missing.
    EXPECT_FALSE(trel::filepath(dir / "no").exists());

    // With no path given, the plan falls back to .trel under the home directory passed in, and to
    // the default port.
    create_plan home = plan_create(parse({"create"}), dir.path());
    EXPECT_EQ(home.config_file, dir / ".trel/trel.config");
    EXPECT_EQ(home.settings.port, 8822);
}

TEST(CreateFiles, LaysDownTheTreeOnceAndChangesNothingTheSecondTime)
{
    temp_dir dir;
    // The long form takes the settings file, server, database and log directories in that order,
    // then the port. The report checked below lists them in another order: databases, log, server.
    create_plan plan = plan_create(parse({"create", dir / "c/trel.config", dir / "s", dir / "d", dir / "l", "7000"}),
                                   dir.path());
    // GoogleTest allows one capture of standard output at a time, so this one is fetched before
    // the second begins.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(create_server_files(plan));
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_NE(first.find("Creating server\nBase directory for databases: " + dir / "d" + "\nLog directory: " +
                         dir / "l" + "\nServer directory: " + dir / "s" + "\nHost name: localhost\nListening port: 7000\n"),
              std::string::npos)
        << first;
    for (const char* d : {"d", "l", "c"})
        EXPECT_TRUE(trel::filepath(dir / d).is_dir()) << d;
    // The server directory is the server database's to make.
    EXPECT_FALSE(trel::filepath(dir / "s").exists());
    std::unique_ptr<server_settings> written(trel::from_xml<server_settings>((dir / "c/trel.config").c_str()));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, plan.settings);

    // A second create of the same files refuses and touches nothing.
    ASSERT_EQ(::mkdir((dir / "s").c_str(), 0700), 0);
    struct stat before {};
    ASSERT_EQ(::stat((dir / "c/trel.config").c_str(), &before), 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(create_server_files(plan));
    const std::string second = testing::internal::GetCapturedStdout();
    EXPECT_NE(second.find("ERROR: database directory '" + dir / "d" + "' already exist!\nERROR: server directory '" +
                          dir / "s" + "' already exist!\nERROR: config file '" + dir / "c/trel.config" +
                          "' already exist!\nFailed creating server.\n"),
              std::string::npos)
        << second;
    struct stat after {};
    ASSERT_EQ(::stat((dir / "c/trel.config").c_str(), &after), 0);
    // The same inode speaks against a file put in place of the old one, the same modification time
    // against a rewrite of the old one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(CreateFiles, RelativePathsBecomeAbsoluteAgainstTheWorkingDirectory)
{
    server_settings s;
    s.database_directory = "/abs/d";
    // Of the three directories only the database directory is absolute, and it must come back
    // unchanged. The others keep their relative defaults: with /tmp as working directory, server
    // becomes /tmp/server.
    const server_settings a = with_absolute_directories(s);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(a.database_directory, "/abs/d");
    EXPECT_EQ(a.server_directory, std::string(cwd) + "/server");
    EXPECT_EQ(a.log_directory, std::string(cwd) + "/log");
}

} // namespace
