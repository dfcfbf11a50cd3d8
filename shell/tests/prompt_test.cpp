// The prompt: the not-connected text, and the connected template filled
// from the connection as it is when the text is asked for.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "shell/prompt.h"
#include "shell/shell.h"

namespace prompt_test {

using orvane_admin::prompt;
using facts = std::optional<prompt::connection_facts>;

TEST(Prompt, TextsForEachConnection)
{
    struct row {
        const char* what;
        facts connection;
        std::string not_connected;
        std::string connected;
        std::string shown;
    };
    // The facts in order: database, user, host, port.
    const prompt::connection_facts root{"trel::server", "root", "db.example", 8822};
    // The row with ${user}db runs through the default template: "trel ${user}@${database}> "
    // becomes "trel ${user}@${user}db> " and then "trel ann@anndb> ". A variable inside the user
    // id stays, since the user is put in last and inserted text is not searched again.
    const row rows[] = {
        {"no connection", std::nullopt, "", "", "trel> "},
        {"the server's database as root", root, "", "", "trel root@trel::server> "},
        {"a user id holding a variable is shown as it is",
         prompt::connection_facts{"db", "${user}x", "h", 1}, "", "", "trel ${user}x@db> "},
        // The database is put in first, then the user into the result.
        {"a database name holding ${user}", prompt::connection_facts{"${user}db", "ann", "h", 1}, "", "",
         "trel ann@anndb> "},
        {"host and port", root, "none> ", "${host}:${port} ${port}> ", "db.example:8822 8822> "},
        {"a template without variables", root, "none> ", "plain> ", "plain> "},
        {"the other template while not connected", std::nullopt, "none> ", "plain> ", "none> "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto source = [&] { return r.connection; };
        // An empty not-connected text in a row selects the constructor with the default templates.
        const prompt p = r.not_connected.empty() ? prompt(source) : prompt(source, r.not_connected, r.connected);
        EXPECT_EQ(p.str(), r.shown);
    }
}

TEST(Prompt, FollowsTheConnectionAsItComesAndGoes)
{
    facts now;
    // The source captures now by reference and is asked at each str(), so the changes below show
    // without touching the prompt.
    prompt p([&] { return now; });
    EXPECT_EQ(p.str(), "trel> ");
    now = prompt::connection_facts{"sales", "ann", "h", 1};
    EXPECT_EQ(p.str(), "trel ann@sales> ");
    // A connection that was lost reports itself not connected.
    now.reset();
    EXPECT_EQ(p.str(), "trel> ");
    // New templates; a copy keeps its own source.
    p = std::pair<std::string, std::string>{"off> ", "${database}> "};
    // Assigning a pair replaces both templates and leaves the source, which reports no connection
    // at this point.
    EXPECT_EQ(p.str(), "off> ");
    facts other = prompt::connection_facts{"hr", "bo", "h", 1};
    prompt q([&] { return other; });
    q = p;
    // Had q taken over p's source too, it would show "off> ", because now is empty.
    EXPECT_EQ(q.str(), "hr> ");
}

TEST(Prompt, ReplaceAll)
{
    struct row {
        std::string text, key, value, result;
    };
    // A value that contains its own key is inserted once and not searched again: "X" with "XX"
    // gives "XX" instead of growing forever. An empty value removes the key, and case counts.
    const row rows[] = {
        {"aXbX", "X", "Y", "aYbY"},
        {"X", "X", "XX", "XX"},
        {"${a}${a}", "${a}", "${a}${a}", "${a}${a}${a}${a}"},
        {"abc", "X", "Y", "abc"},
        {"", "X", "Y", ""},
        {"XX", "X", "", ""},
        {"Xx", "x", "y", "Xy"},
    };
    for (const row& r : rows)
        EXPECT_EQ(prompt::replace_all(r.text, r.key, r.value), r.result) << r.text << " " << r.key;
}

TEST(Prompt, TheShellShowsTheNotConnectedTextWithoutAConnection)
{
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    // The shell works on string streams and has been given no connection, so its prompt must fall
    // back to the default text.
    orvane_admin::shell sh(in, out, err);
    EXPECT_EQ(sh.prompt_text().str(), "trel> ");
}

} // namespace prompt_test
