#pragma once
// What the tests of the class commands and of backup and restore share: the
// program's live server, databases seeded or created empty for one test,
// sessions of trel on them with lines piped as typed, and golden texts
// (rewritten from the output when TREL_UPDATE_GOLDEN is set).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "client/odb.h"
#include "shell/tests/live_server.h"
#include "shell/tests/seed/seed.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace classes_fixture {

using shell_server_test::live_server;
using shell_server_test::shared_server;
using shell_server_test::trel_runner;

// A database the tests only read, seeded once per program.
inline const std::string& seeded_database()
{
    static const std::string name = [] {
        const auto seeded = shell_server_test::seed_database(shared_server(), "classes_seeded");
        if (seeded.status != 0)
            throw std::runtime_error("seeding failed: " + seeded.output);
        return std::string("classes_seeded");
    }();
    return name;
}

// A new empty database open to root's group.
inline void create_database(const std::string& name)
{
    auto server = shared_server().root_client();
    server->create_database(trel::database_name(name), trel::group_id("root"));
    server->close();
}

// A database of the program's own that no test gives a class: what "list
// classes" names there is the shell's own classes alone. (The server's own
// database is no such one: every test of the program may use it.)
inline const std::string& empty_database()
{
    static const std::string name = [] {
        create_database("classes_none");
        return std::string("classes_none");
    }();
    return name;
}

// trel logged in as root to the database, the lines piped after the
// password; the output after the login line.
inline std::string session(const trel_runner& runner, const std::string& database, const std::string& lines)
{
    const auto r = runner.run(trel_runner::login_args(shared_server(), database),
                              shared_server().root_password() + "\n" + lines);
    const std::string login = trel_runner::logging_in(shared_server(), database);
    if (r.output.rfind(login, 0) != 0)
        return "(no login) " + r.output;
    return r.output.substr(login.size());
}

inline std::string golden_path(const std::string& name)
{
    return trel::testkit::source_dir() + "/shell/tests/golden/classes/" + name;
}

// The golden text, or, with TREL_UPDATE_GOLDEN set, the text written as the
// golden one.
inline std::string golden(const std::string& name, const std::string& output)
{
    if (std::getenv("TREL_UPDATE_GOLDEN")) {
        std::ofstream(golden_path(name), std::ios::binary) << output;
        return output;
    }
    return treld_test::read_file(golden_path(name));
}

inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    while (from < text.size()) {
        const auto end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    return lines;
}

// The classes "list classes" names on the database and not on an empty
// one: the database's classes (the shell's own are named on both).
inline std::vector<std::string> database_classes(const trel_runner& runner, const std::string& database)
{
    const std::vector<std::string> all = lines_of(session(runner, database, "list classes\n"));
    // The shell's own classes are those of the program: asked once.
    static const std::vector<std::string> own = lines_of(session(runner, empty_database(), "list classes\n"));
    std::vector<std::string> only;
    std::set_difference(all.begin(), all.end(), own.begin(), own.end(), std::back_inserter(only));
    return only;
}

} // namespace classes_fixture
