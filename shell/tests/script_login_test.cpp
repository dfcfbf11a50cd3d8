// Scripts and failed logins: generated scripts (given lines and piped
// input) that mix logins that succeed, every kind of login that fails, lines
// that act on the connected database, lines that fail and lines that need
// no server, run by trel against a treld of the test's own, and checked
// against a model written from the README's rules: a connect that fails in
// a script ends it (one ERROR line, exit status 1) and no later line
// reaches any database; a line that needs no server runs without a login;
// the program's own login is made when a line first needs the server. What
// reached the server is read from its log of requests.
//
// TREL_SCRIPT_RUNS=<n> runs n scripts (default 12), TREL_SCRIPT_SEED=<s>
// starts from seed s (default: from the clock, printed).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "shell/tests/live_server.h"
#include "shell/tests/seed/seed.h"

namespace script_login_test {

using shell_server_test::live_server;
using shell_server_test::trel_runner;

// The kinds of line a script is made of.
enum class kind {
    login_prod,       // a login that succeeds, to the database of 3 points
    login_stage,      // a login that succeeds, to the database of 5 points
    wrong_password,   // the logins that fail, one per way of failing
    unknown_user,
    unknown_host,
    refused_port,
    missing_database,
    database_not_allowed,
    count,            // asks the connected database: prints its number of points
    unknown_class,    // asks the connected database and is refused
    unknown_option,   // refused before anything is sent
    version,          // needs no server
    comment,          // runs nothing
};

constexpr kind failing_logins[] = {kind::wrong_password,   kind::unknown_user,     kind::unknown_host,
                                   kind::refused_port,     kind::missing_database, kind::database_not_allowed};

bool is_login(kind k) { return k <= kind::database_not_allowed; }
bool login_fails(kind k) { return is_login(k) && k != kind::login_prod && k != kind::login_stage; }

// How the script reaches trel.
enum class form {
    piped,        // every line on standard input
    given,        // every line a program argument after "--"
    given_login,  // the first line's login as the program's own arguments, the rest after "--"
};

const char* form_name(form f)
{
    return f == form::piped ? "piped" : f == form::given ? "given after --" : "the first login as the arguments";
}

// What the model expects of a run.
struct expected {
    // What the count and version lines print, in order: a count its
    // number, a version "connected" (the shell's and the server's) or
    // "alone" (the shell's).
    std::vector<std::string> printed;
    std::size_t selects = 0;         // query requests that reach a database
    std::size_t error_lines = 0;
    int status = 0;
};

// The README's rules, applied to the lines in order. `login_pending`: the
// first line is the program's own login, made when a line first needs the
// server (a line that asks a database, a connect, or an unknown option of
// such a command); lines that need none run before it.
expected model(const std::vector<kind>& lines, bool login_pending)
{
    expected e;
    std::optional<int> points; // the connected database's, while connected
    bool ended = false;
    const auto run = [&](kind k) {
        switch (k) {
        case kind::login_prod:
            points = 3;
            break;
        case kind::login_stage:
            points = 5;
            break;
        case kind::count:
            if (points) {
                ++e.selects;
                e.printed.push_back(std::to_string(*points));
            } else {
                ++e.error_lines;
            }
            break;
        case kind::unknown_class:
            // Refused by the server when connected; else the shell says a
            // connection is needed.
            if (points)
                ++e.selects;
            ++e.error_lines;
            break;
        case kind::unknown_option:
            ++e.error_lines;
            break;
        case kind::version:
            e.printed.push_back(points ? "connected" : "alone");
            break;
        case kind::comment:
            break;
        default:
            // A failed login: its ERROR line, and the script ends.
            ++e.error_lines;
            ended = true;
        }
    };
    std::size_t at = 0;
    std::optional<kind> pending;
    if (login_pending && !lines.empty())
        pending = lines[at++];
    for (; at < lines.size() && !ended; ++at) {
        const kind k = lines[at];
        const bool needs_server = k != kind::version && k != kind::comment;
        if (pending && needs_server) {
            run(*pending);
            pending.reset();
            if (ended)
                break;
        }
        run(k);
    }
    e.status = e.error_lines > 0 ? 1 : 0;
    return e;
}

class ScriptLogins : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server->start());
        for (const auto& [name, points] : {std::pair{"sg_prod", 3}, std::pair{"sg_stage", 5}}) {
            const auto seeded = shell_server_test::seed_database(*server, name, points);
            ASSERT_EQ(seeded.status, 0) << seeded.output;
        }
        // A user who may log in, in a group that reaches neither database.
        auto root = server->root_client();
        root->create_group(trel::group_id("sg_outside"), "");
        root->create_user(trel::user_id("sg_lim"), trel::password("lim"), trel::group_id("sg_outside"), "");
        std::ofstream(password_file()) << server->root_password() << "\n";
    }

    // The text of a line of that kind.
    std::string text(kind k) const
    {
        const std::string at = " -h=127.0.0.1 -P=" + std::to_string(server->port());
        const std::string root = " -u=root" + at + " --password_file=" + password_file();
        switch (k) {
        case kind::login_prod:
            return "connect sg_prod" + root;
        case kind::login_stage:
            return "connect sg_stage" + root;
        case kind::wrong_password:
            return "connect sg_prod -u=root" + at + " --password=not-the-password";
        case kind::unknown_user:
            return "connect sg_prod -u=sg_nobody" + at + " --password=x";
        case kind::unknown_host:
            return "connect sg_prod -u=root -h=sg-nohost.invalid -P=" + std::to_string(server->port()) +
                   " --password_file=" + password_file();
        case kind::refused_port:
            return "connect sg_prod -u=root -h=127.0.0.1 -P=" + std::to_string(closed_port) +
                   " --password_file=" + password_file();
        case kind::missing_database:
            return "connect sg_missing" + root;
        case kind::database_not_allowed:
            return "connect sg_stage -u=sg_lim" + at + " --password=lim";
        case kind::count:
            return "count <Point>()";
        case kind::unknown_class:
            return "select <Nowhere>()";
        case kind::unknown_option:
            return "count <Point>() --nosuch";
        case kind::version:
            return "version";
        case kind::comment:
            return "# erase <Point>()";
        }
        return {};
    }

    std::string password_file() const { return (shell.cwd / "root.password"); }

    // Query requests the server has logged so far. A request of a kind no
    // script sends goes through the log after the script's: once it shows,
    // every line logged before it is in the file.
    std::size_t logged_selects()
    {
        server->root_client("sg_prod")->indices("");
        ++sentinels_;
        std::size_t found = 0;
        const bool flushed = treld_test::eventually(
            [&] {
                std::size_t selects = 0;
                std::size_t sentinels = 0;
                for (const auto& file : std::filesystem::directory_iterator(server->directory() + "/log")) {
                    std::ifstream in(file.path());
                    for (std::string line; std::getline(in, line);) {
                        selects += line.find("Received trel::CmdSelectObjects") != std::string::npos;
                        sentinels += line.find("Received trel::CmdListIndices") != std::string::npos;
                    }
                }
                found = selects;
                return sentinels >= sentinels_;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(flushed) << "the server's log did not show the sentinel request";
        return found;
    }

    // Its log tells every request it received.
    std::unique_ptr<live_server> server = std::make_unique<live_server>(std::vector<std::string>{"--log-trace"});
    trel_runner shell;
    const int closed_port = treld_test::free_port();
    std::size_t sentinels_ = 0;
};

std::uint64_t number_from(const char* variable, std::uint64_t fallback)
{
    const char* text = std::getenv(variable);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

TEST_F(ScriptLogins, NoLineAfterAFailedLoginReachesADatabase)
{
    const std::uint64_t runs = number_from("TREL_SCRIPT_RUNS", 12);
    const std::uint64_t seed =
        number_from("TREL_SCRIPT_SEED", static_cast<std::uint64_t>(
                                            std::chrono::steady_clock::now().time_since_epoch().count()));
    std::cout << "script seed: " << seed << " (TREL_SCRIPT_SEED), runs: " << runs << " (TREL_SCRIPT_RUNS)\n";
    std::mt19937_64 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const kind others[] = {kind::login_prod,    kind::login_stage,    kind::login_prod, kind::count,
                           kind::count,         kind::count,          kind::unknown_class,
                           kind::unknown_option, kind::version,       kind::comment};
    std::size_t selects_before = logged_selects();
    for (std::uint64_t run = 0; run < runs; ++run) {
        // Every way of failing and every form comes round in turn; the
        // rest is drawn.
        const form how = static_cast<form>(run % 3);
        std::vector<kind> lines{pick(3) == 0 ? failing_logins[run % 6] : (pick(2) ? kind::login_prod : kind::login_stage)};
        const std::size_t length = 2 + pick(9);
        while (lines.size() < length)
            lines.push_back(others[pick(std::size(others))]);
        if (!login_fails(lines.front()))
            lines.insert(lines.begin() + 1 + static_cast<std::ptrdiff_t>(pick(lines.size())), failing_logins[run % 6]);

        std::vector<std::string> args;
        std::string input;
        std::string listing;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            listing += "  " + text(lines[i]) + "\n";
            if (how == form::piped) {
                input += text(lines[i]) + "\n";
            } else if (how == form::given_login && i == 0) {
                std::istringstream words(text(lines[i]).substr(std::string("connect").size()));
                for (std::string w; words >> w;)
                    args.push_back(w);
            } else {
                args.push_back("--");
                args.push_back(text(lines[i]));
            }
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ", script " + std::to_string(run) + " (" + form_name(how) +
                     "):\n" + listing);
        const expected e = model(lines, how == form::given_login);
        const auto ran = shell.run(args, input);

        std::vector<std::string> printed;
        std::size_t errors = 0;
        std::istringstream out(ran.output);
        for (std::string line; std::getline(out, line);) {
            if (line.rfind("ERROR", 0) == 0)
                ++errors;
            else if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                printed.push_back(line);
            else if (line.rfind("trel: ", 0) == 0 && line.find(", treld: ") != std::string::npos)
                printed.push_back("connected");
            else if (!line.empty() && line.find_first_not_of("0123456789.") == std::string::npos)
                printed.push_back("alone");
        }
        EXPECT_EQ(printed, e.printed) << ran.output;
        EXPECT_EQ(errors, e.error_lines) << ran.output;
        EXPECT_EQ(ran.status, e.status) << ran.output;
        const std::size_t selects = logged_selects();
        EXPECT_EQ(selects - selects_before, e.selects) << ran.output;
        selects_before = selects;
        if (HasFailure())
            break;
    }
}

} // namespace script_login_test
