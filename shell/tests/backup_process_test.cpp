// backup and restore on a live server: round trips of the seeded database,
// in the text and the binary form, through a file and through redirection,
// into empty databases, compared by object ids, values and query answers;
// the backup's and its directory's modes; the messages of refused targets;
// and an old backup that survives an unwritable target, a file size limit
// and a backup killed part-way.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "client/odb.h"
#include "shell/tests/classes_fixture.h"
#include "srl/json/format_json.h"

namespace backup_process_test {

using namespace classes_fixture;
namespace fs = std::filesystem;

std::string mode_of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "missing";
    std::ostringstream text;
    text << std::oct << (info.st_mode & 07777);
    return text.str();
}

// The objects of a text backup: the JSON array after its header line.
std::string objects_of(const std::string& backup)
{
    const auto at = backup.find("\n[\n");
    return at == std::string::npos ? "(no objects) " + backup.substr(0, 200) : backup.substr(at);
}

// What the client library answers to queries on the database.
std::string answers(const std::string& database)
{
    auto db = shared_server().root_client(database);
    db->load_types();
    std::ostringstream out;
    for (const char* cls : {"Point", "app::Person", "app::Employee"})
        out << cls << " " << db->count(cls) << "\n";
    for (const char* query : {"select<app::Person>(gt(age, 30))", "select<Point>(lt(x, 10))"}) {
        trel::format_json json(out);
        out << query << " " << db->query(json, query, trel::fetch_options()) << "\n";
    }
    db->free_all();
    return out.str();
}

class Backup : public ::testing::Test {
protected:
    std::string in_dir(const std::string& name) const { return runner.cwd / name; }
    std::string on(const std::string& database, const std::string& lines) { return session(runner, database, lines); }

    trel_runner runner;
};

TEST_F(Backup, RoundTripsIntoEmptyDatabasesKeepIdsValuesAndAnswers)
{
    const std::string source = seeded_database();
    const std::string source_objects = objects_of(on(source, "backup\n"));
    const std::string source_answers = answers(source);
    ASSERT_NE(source_answers.find("Point 25\n"), std::string::npos) << source_answers;
    struct case_t {
        std::string name;
        std::string backup;
        std::string restore;
    };
    const std::vector<case_t> cases{
        {"text_file", "backup -f=text_file.trel", "restore -f=text_file.trel"},
        {"binary_file", "backup --file=binary_file.trel --binary", "restore --file=binary_file.trel -b=no"},
        {"text_redirected", "backup > text_redirected.trel", "restore < text_redirected.trel"},
        {"binary_redirected", "backup -f=binary_redirected.trel -b", "restore -b < binary_redirected.trel"},
    };
    for (const case_t& c : cases) {
        const std::string target = "classes_rt_" + c.name;
        create_database(target);
        EXPECT_EQ(on(source, c.backup + "\n"), "") << c.name;
        // A file the backup made itself (not the shell's redirection) is
        // its owner's alone.
        if (c.backup.find(" -f") != std::string::npos) {
            EXPECT_EQ(mode_of(in_dir(c.name + ".trel")), "600") << c.name;
        }
        EXPECT_EQ(on(target, c.restore + "\n"), "") << c.name;
        EXPECT_EQ(objects_of(on(target, "backup\n")), source_objects) << c.name;
        EXPECT_EQ(answers(target), source_answers) << c.name;
    }
}

TEST_F(Backup, GeneratedNamesAndPrivateDirectories)
{
    const std::string out = on(seeded_database(), "backup --directory=made/here\nbackup -t=plain\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(mode_of(in_dir("made")), "700");
    EXPECT_EQ(mode_of(in_dir("made/here")), "700");
    const std::regex named(seeded_database() + "_\\d{8}_\\d{6}\\.trel");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(in_dir("made/here")))
        files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], named)) << files[0];
    EXPECT_EQ(mode_of(in_dir("made/here/" + files[0])), "600");
    // "-t" names the directory and the prefix alike.
    std::vector<std::string> plain;
    for (const auto& e : fs::directory_iterator(in_dir("plain")))
        plain.push_back(e.path().filename().string());
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(std::regex_match(plain[0], std::regex("plain_\\d{8}_\\d{6}\\.trel"))) << plain[0];
}

TEST_F(Backup, RefusedTargetsSayWhyAndMakeNothing)
{
    fs::create_directory(in_dir("dir"));
    std::ofstream(in_dir("old.trel")) << "old backup\n";
    struct case_t {
        std::string line;
        std::string message;
    };
    const std::vector<case_t> cases{
        {"backup -f=dir", "std::runtime_error: Path 'dir' is an existing directory, use --directory to generate a "
                          "file name in a specific directory."},
        {"backup -f=dir -ow", "std::runtime_error: Path 'dir' is an existing directory, use --directory to generate "
                              "a file name in a specific directory."},
        {"backup -f=old.trel", "std::runtime_error: Path 'old.trel' is an existing regular file, use --overwrite to "
                               "force overwrite."},
        {"backup --directory=old.trel", "std::runtime_error: Path 'old.trel' is an existing regular file, use "
                                        "--backup_file with --overwrite to force overwrite."},
        {"backup -t=nowhere/x", "std::runtime_error: Prefix 'nowhere/x' has invalid characters, use --prefix to "
                                "specify a valid filename."},
        {"backup --directory=nowhere --prefix=", "std::runtime_error: No prefix specified, use --prefix to specify a "
                                                 "valid filename."},
        {"backup --file", "orvane_admin::exception_value_required: value expected for --file"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(on(seeded_database(), c.line + "\n"), "ERROR: Backup failed.\nERROR: " + c.message + "\n") << c.line;
    EXPECT_FALSE(fs::exists(in_dir("nowhere")));
    EXPECT_EQ(treld_test::read_file(in_dir("old.trel")), "old backup\n");
    // The server's database has a name no file may carry.
    EXPECT_EQ(on("trel::server", "backup --directory=server\n"),
              "ERROR: Backup failed.\nERROR: std::runtime_error: Prefix 'trel::server' has invalid characters, use "
              "--prefix to specify a valid filename.\n");
    EXPECT_EQ(on(seeded_database(), "restore -f=missing.trel\nrestore -f=dir\n"),
              "ERROR: Restore failed.\nERROR: std::runtime_error: Path missing.trel does not exist\n"
              "ERROR: Restore failed.\nERROR: std::runtime_error: Path dir is not a regular file\n");
}

TEST_F(Backup, AnOldBackupSurvivesFailedAndKilledOverwrites)
{
    const std::string old_text = "old backup\n";
    std::ofstream(in_dir("keep.trel")) << old_text;
    // Unwritable: the system refuses a file beside the target.
    const std::string unwritable = on(seeded_database(), "backup -f=/proc/version -ow\n");
    EXPECT_EQ(unwritable.rfind("ERROR: Backup failed.\nERROR: std::runtime_error: Cannot create a file beside "
                               "'/proc/version': ",
                               0),
              0u)
        << unwritable;

    // A full disk: the shell may write no more than 8 KiB to a file (and is
    // told so by a failed write, not by a signal).
    std::vector<std::string> limited{"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$@\"", "bash", TREL_PROGRAM};
    for (const std::string& a : trel_runner::login_args(shared_server(), seeded_database()))
        limited.push_back(a);
    const auto full = treld_test::run(limited, runner.home.path(), runner.cwd.path(),
                                      shared_server().root_password() + "\nbackup -f=keep.trel --overwrite\n");
    EXPECT_NE(full.output.find("ERROR: Backup failed.\nERROR: std::runtime_error: Cannot write '"), std::string::npos)
        << full.output;
    EXPECT_NE(full.output.find("File too large"), std::string::npos) << full.output;
    EXPECT_EQ(treld_test::read_file(in_dir("keep.trel")), old_text);

    // Killed while it writes: a backup of many objects, killed once its
    // temporary file holds bytes.
    const std::string big = "classes_big";
    const auto seeded = shell_server_test::seed_database(shared_server(), big, 60000);
    ASSERT_EQ(seeded.status, 0) << seeded.output;
    std::vector<std::string> args{TREL_PROGRAM};
    for (const std::string& a : trel_runner::login_args(shared_server(), big))
        args.push_back(a);
    treld_test::child backup(args, runner.home.path(), runner.cwd.path(),
                             shared_server().root_password() + "\nbackup -f=keep.trel --overwrite\n");
    const auto writing = [&] {
        for (const auto& e : fs::directory_iterator(runner.cwd.path()))
            if (e.path().filename().string().rfind(".keep.trel.", 0) == 0 && fs::file_size(e.path()) > 0)
                return true;
        return false;
    };
    ASSERT_TRUE(treld_test::eventually(writing, std::chrono::seconds(60)));
    ::kill(backup.pid(), SIGKILL);
    EXPECT_EQ(backup.wait_exit(), 128 + SIGKILL);
    EXPECT_EQ(treld_test::read_file(in_dir("keep.trel")), old_text);

    // Completed, it replaces the old file.
    EXPECT_EQ(on(seeded_database(), "backup -f=keep.trel --overwrite\n"), "");
    EXPECT_EQ(objects_of(treld_test::read_file(in_dir("keep.trel"))), objects_of(on(seeded_database(), "backup\n")));
    EXPECT_EQ(mode_of(in_dir("keep.trel")), "600");
}

} // namespace backup_process_test
