/*
 * Prepares databases on one shared server, runs the shell on them and makes its output comparable.
 * A test first has its database seeded, then passes lines to the shell, whose login reads the
 * password from the start of the input. The ids in the output are replaced by ranks learned from
 * the server through a separate client, and the result is held against a stored text. Seeding and
 * ranks are both remembered for the life of the process, so objects stored after the first ranking
 * of a database keep their raw ids.
 */
#include "shell/tests/query_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "client/odb.h"
#include "rfx/descriptors/cls_reg.h"
#include "shell/tests/seed/seed.h"

namespace query_test {

using shell_server_test::shared_server;
using shell_server_test::trel_runner;

const std::string& seeded(const std::string& database, std::uint64_t points)
{
    // The database name alone is the key: a later call with another number of points gets the
    // database as first seeded. A failed seeding throws before anything is recorded, so the next
    // call tries again.
    static std::map<std::string, std::string> done;
    auto found = done.find(database);
    if (found == done.end()) {
        const auto result = shell_server_test::seed_database(shared_server(), database, points);
        if (result.status != 0)
            throw std::runtime_error("seeding " + database + " failed: " + result.output);
        found = done.emplace(database, database).first;
    }
    // The reference stays valid, since a map does not move its entries when it grows.
    return found->second;
}

treld_test::finished run_lines(const std::string& database, const std::vector<std::string>& lines,
                               const std::string& input)
{
    std::vector<std::string> args = trel_runner::login_args(shared_server(), database);
    for (const std::string& line : lines) {
        // Each line travels as one argument behind its own "--", so its blanks need no splitting
        // here.
        args.push_back("--");
        args.push_back(line);
    }
    const trel_runner shell;
    return shell.run(args, shared_server().root_password() + "\n" + input);
}

std::string login_line(const std::string& database) { return trel_runner::logging_in(shared_server(), database); }

namespace {

std::vector<trel::obj_id> ids_of(trel::odb& db, const std::string& cls)
{
    std::vector<trel::obj_id> all;
    std::vector<trel::obj_id> batch;
    // Ties the batch to its type's descriptor; the query and each fetch put their ids into it.
    const trel::obj_ref target(&trel::cls_reg::get_cls_base<std::vector<trel::obj_id>>(), &batch);
    db.query(target, "select <" + cls + ">()", 0u);
    for (;;) {
        all.insert(all.end(), batch.begin(), batch.end());
        // An empty batch ends the loop even if more is announced, so it cannot run forever.
        if (batch.empty() || !db.last_query_has_more())
            break;
        // Emptied first, so that ids already taken over are not added twice.
        batch.clear();
        db.fetch(target, 0u);
    }
    return all;
}

} // namespace

std::string ranked(const std::string& database, const std::string& text)
{
    static std::map<std::string, std::map<std::string, std::string>> names_of;
    std::map<std::string, std::string>& names = names_of[database];
    // The ids are asked for once per database; while none are found, each call asks again.
    if (names.empty()) {
        auto db = shared_server().root_client(database);
        std::vector<trel::obj_id> ids = ids_of(*db, "Point");
        const std::vector<trel::obj_id> persons = ids_of(*db, "app::Person");
        ids.insert(ids.end(), persons.begin(), persons.end());
        // Sorted over both classes together, so that a rank is unique in the database.
        std::sort(ids.begin(), ids.end());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Each id is entered in both spellings: the third becomes #2 in hexadecimal form and
            // "#2", with its quotes, in decimal form.
            names[static_cast<std::string>(ids[i])] = "#" + std::to_string(i);
            names['"' + std::to_string(ids[i].value()) + '"'] = "\"#" + std::to_string(i) + '"';
        }
    }
    static const std::regex id_text("[0-9a-f]{16}|\"[0-9]{15,20}\"");
    std::string out;
    std::size_t at = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id_text); it != std::sregex_iterator(); ++it) {
        out.append(text, at, static_cast<std::size_t>(it->position()) - at);
        const auto name = names.find(it->str());
        // A number that only looks like an id, or belongs to an object of another class, is left
        // as it is.
        out += name == names.end() ? it->str() : name->second;
        at = static_cast<std::size_t>(it->position() + it->length());
    }
    out.append(text, at, std::string::npos);
    return out;
}

void expect_golden(const std::string& name, const std::string& text)
{
    const std::string path = std::string(TREL_QUERY_GOLDENS) + "/" + name;
    const char* update = std::getenv("TREL_UPDATE_GOLDENS");
    // Only the value 1 rewrites the stored text, and then nothing is compared.
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden " << path;
    std::ostringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str()) << "golden " << name;
}

treld_test::finished python(const std::string& script, const std::string& input)
{
    const trel::testkit::temp_dir dir;
    // The script goes in by -c, which leaves standard input free for the text.
    return treld_test::run({"/usr/bin/python3", "-c", script}, dir.path(), dir.path(), input);
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A line feed at the end adds no empty line, while empty lines in between are kept.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace query_test
