#pragma once
// What the query tests share: seeded databases of the program's live
// server (each seeded once per program), trel runs as root on one of
// them, the stored ids ranked so that outputs compare with goldens whatever
// ids a seeding drew, and the checks of lines by python3's parsers.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/tests/live_server.h"

namespace query_test {

// The database, seeded with `points` points the first time it is asked for.
const std::string& seeded(const std::string& database, std::uint64_t points = 25);

// trel logged in as root to the database, the given lines run, `input`
// after the password on standard input.
treld_test::finished run_lines(const std::string& database, const std::vector<std::string>& lines,
                               const std::string& input = "");
// The line that the login prints first.
std::string login_line(const std::string& database);

// The output with every stored object's id, in hexadecimal and as a
// decimal number in quotes, replaced by "#" and its rank among the ids
// of the database (the seeding's order).
std::string ranked(const std::string& database, const std::string& text);

// Compares with tests/golden/query/<name>; TREL_UPDATE_GOLDENS=1 writes it.
void expect_golden(const std::string& name, const std::string& text);

// Runs python3 with the script, the text on its standard input; its status
// and output.
treld_test::finished python(const std::string& script, const std::string& input);

// The lines of a text (without their line feeds).
std::vector<std::string> lines_of(const std::string& text);

} // namespace query_test
