// The shell end to end: one scripted session against a treld of its own
// runs every command, from an empty server (groups, users, databases,
// settings, server logs, a password changed and back) to a seeded database
// (classes and their generated code, indices, queries, backups) and two
// copies restored from its backups, renamed and dropped. The whole output is
// compared with golden/transcript.txt, with what changes from run to run
// masked (ports, directories, object and serializer ids, dates, index file
// sizes, versions, the root password, the shell's own classes);
// TREL_UPDATE_GOLDEN set writes the golden text instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "shell/tests/classes_fixture.h"

namespace transcript_test {

using namespace classes_fixture;

// Each step: a database and the lines typed in one run of trel on it.
struct step {
    std::string database;
    std::vector<std::string> lines;
};

// "list classes" names the shell's own classes beside the database's (the
// class tests check them): a run of such lines is shown as one, so that a
// new message class leaves the transcript as it is.
std::string own_classes_masked(const std::string& text)
{
    std::string out;
    std::size_t run = 0;
    std::string held;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string line = text.substr(from, end - from + 1);
        from = end + 1;
        if (line.rfind("trel::", 0) == 0) {
            ++run;
            held += line;
            continue;
        }
        out += run > 1 ? std::string("<the shell's own classes>\n") : held;
        run = 0;
        held.clear();
        out += line;
    }
    out += run > 1 ? std::string("<the shell's own classes>\n") : held;
    return out;
}

std::string masked(std::string text, int port)
{
    text = std::regex_replace(text, std::regex(":" + std::to_string(port) + "\\b"), ":<port>");
    text = std::regex_replace(text, std::regex("\\b[0-9a-f]{64}\\b"), "<serializer id>");
    text = std::regex_replace(text, std::regex("\\b[0-9a-f]{16}\\b"), "<object id>");
    text = std::regex_replace(text, std::regex("\\d{8}_\\d{6}"), "<date>");
    text = std::regex_replace(text, std::regex("\\d{4}-\\d{2}-\\d{2} \\d{1,2}:\\d{1,2}:\\d{1,2}"), "<date>");
    text = std::regex_replace(text, std::regex("(name=\"unix_date\">)\\d+"), "$1<date>");
    // Index files grow by what the server buffered when it listed them.
    text = std::regex_replace(text, std::regex("\\d+ bytes \\([0-9.]+[kMGTPE]?B\\)"), "<size>");
    text = std::regex_replace(text, std::regex("trel: [0-9.]+, treld: [0-9.]+"), "trel: <version>, treld: <version>");
    return own_classes_masked(text);
}

TEST(Transcript, AScriptedSessionFromAnEmptyServerMatchesItsGolden)
{
    live_server server;
    ASSERT_TRUE(server.start());
    const trel_runner runner;
    const std::string new_password = "n3w-Secret";
    const std::vector<step> steps{
        {"trel::server",
         {"help exit", "config set default_user root", "config list", "add group staff -d=people",
          "modify group staff -d=staff", "add user ann --password=ann-Secret1 -h=staff -d=reads",
          "modify user ann -d=writes", "list users -g -d", "list groups",
          "create database shop -g=root", "create database copy -g=root", "list databases",
          "dbconfig list shop -a", "server logs -l", "list classes",
          "set password -o=" + server.root_password() + " -p=" + new_password,
          "set password -o=" + new_password + " -p=" + server.root_password(), "quit"}},
        {"seed shop", {}},
        {"shop",
         {"list classes", "list classes -g", "print class .*", "print class app::Employee -d -srl",
          "print class ^app::Person$ -l=c++ -i", "print class .* -l=js -i", "print class x -l=c#",
          "create index Point::x", "list indices Point::x -p", "modify index Point::x -cs=5 -f",
          "list indices Point::x -p", "rebuild index Point::x -f", "rebuild all indices -f",
          "count <Point>(lt(x, 3))", "select <Point>(lt(x, 3)) -f=simple", "request <Point>(lt(x, 3))",
          "backup -f=backups/shop.trel", "backup -f=backups/shop.trel", "backup --directory=backups",
          "backup -f=backups/shop.bin -b", "erase <Point>(eq(x, 1))", "count <Point>()",
          "drop index Point::x -f", "exit"}},
        {"copy", {"list classes", "restore -f=backups/shop.trel", "list classes", "print class Point",
                  "count <Point>()"}},
        {"trel::server", {"create database copy2 -g=root", "modify database copy -n=copy1"}},
        {"copy2", {"restore -f=backups/shop.bin -b", "list classes", "print class app::Person"}},
        {"trel::server",
         {"drop database copy2 -f", "drop user ann -f", "drop group staff -f", "list users", "list groups",
          "list databases", "version"}},
    };
    std::string transcript;
    for (const step& s : steps) {
        if (s.database.rfind("seed ", 0) == 0) {
            const auto seeded = shell_server_test::seed_database(server, s.database.substr(5));
            ASSERT_EQ(seeded.status, 0) << seeded.output;
            transcript += "# seeded " + s.database.substr(5) + "\n";
            continue;
        }
        std::string input = server.root_password() + "\n";
        for (const std::string& line : s.lines)
            input += line + "\n";
        const auto r = runner.run(trel_runner::login_args(server, s.database), input);
        transcript += "$ trel " + s.database + "\n";
        for (const std::string& line : s.lines)
            transcript += "> " + line + "\n";
        transcript += r.output;
    }
    transcript = masked(transcript, server.port());
    for (auto at = transcript.find(server.directory()); at != std::string::npos;
         at = transcript.find(server.directory(), at))
        transcript.replace(at, server.directory().size(), "<server directory>");
    for (auto at = transcript.find(server.root_password()); at != std::string::npos;
         at = transcript.find(server.root_password(), at))
        transcript.replace(at, server.root_password().size(), "<root password>");
    EXPECT_EQ(transcript, golden("transcript.txt", transcript));
}

} // namespace transcript_test
