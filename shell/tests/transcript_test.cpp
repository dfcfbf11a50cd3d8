// The shell end to end: one scripted session against a treld of its own,
// from an empty server to a database with classes and objects, its
// generated code, a backup, and a copy restored from it. The whole output
// is compared with golden/transcript.txt, with what changes from run to
// run masked (ports, object and serializer ids, dates); TREL_UPDATE_GOLDEN
// set writes the golden text instead.
#include <gtest/gtest.h>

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

std::string masked(std::string text, int port)
{
    text = std::regex_replace(text, std::regex(":" + std::to_string(port) + "\\b"), ":<port>");
    text = std::regex_replace(text, std::regex("\\b[0-9a-f]{64}\\b"), "<serializer id>");
    text = std::regex_replace(text, std::regex("\\b[0-9a-f]{16}\\b"), "<object id>");
    text = std::regex_replace(text, std::regex("\\d{8}_\\d{6}"), "<date>");
    text = std::regex_replace(text, std::regex("\\d{4}-\\d{2}-\\d{2} \\d{1,2}:\\d{1,2}:\\d{1,2}"), "<date>");
    text = std::regex_replace(text, std::regex("(name=\"unix_date\">)\\d+"), "$1<date>");
    return text;
}

TEST(Transcript, AScriptedSessionFromAnEmptyServerMatchesItsGolden)
{
    live_server server;
    ASSERT_TRUE(server.start());
    const trel_runner runner;
    const std::vector<step> steps{
        {"trel::server", {"list classes", "create database shop -g=root", "create database copy -g=root"}},
        {"seed shop", {}},
        {"shop",
         {"list classes", "list classes -g", "print class .*", "print class app::Employee -d -srl",
          "print class ^app::Person$ -l=c++ -i", "print class .* -l=js -i", "print class x -l=c#",
          "backup -f=backups/shop.trel", "backup -f=backups/shop.trel", "backup --directory=backups",
          "backup -f=backups/shop.bin -b"}},
        {"copy", {"list classes", "restore -f=backups/shop.trel", "list classes", "print class Point"}},
        {"trel::server", {"create database copy2 -g=root"}},
        {"copy2", {"restore -f=backups/shop.bin -b", "list classes", "print class app::Person"}},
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
    EXPECT_EQ(transcript, golden("transcript.txt", transcript));
}

} // namespace transcript_test
