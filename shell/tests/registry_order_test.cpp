// The registry of the whole program: its commands keep the fixed order
// whatever is registered, and help lists each of them once.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "shell/command_registry.h"
#include "shell/shell.h"

namespace registry_order_test {

using namespace orvane_admin;

// Every command the shell registers, in its order.
const std::vector<std::string> all_commands{
    "exit", "quit", "connect", "add group", "modify group", "drop group", "add user", "modify user",
    "drop user", "create database", "modify database", "create index", "rebuild index",
    "rebuild all indices", "modify index", "drop index", "drop database", "list users",
    "list groups", "list databases", "list indices", "dbconfig list", "help", "version", "select",
    "erase", "request", "count", "list classes", "print class", "set password", "restore", "backup",
    "config", "server logs",
};

// Builds a shell on string streams and takes the names in the order its registry holds them,
// without running a command.
std::vector<std::string> registered()
{
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
    std::vector<std::string> names;
    for (const auto& c : sh.commands())
        names.push_back(c->name());
    return names;
}

TEST(RegistryOrder, TheProgramsCommandsKeepTheFixedOrder)
{
    // Both command_order and the registry of a built shell must equal the same literal list, so a
    // command added, dropped or moved in just one of them fails here.
    EXPECT_EQ(std::vector<std::string>(command_order.begin(), command_order.end()), all_commands);
    EXPECT_EQ(registered(), all_commands);
}

TEST(RegistryOrder, HelpListsEveryRegisteredCommandOnceInOrder)
{
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    shell sh{in, out, err};
    sh.run({"help"});
    const std::string whole = out.str();
    const auto listing = whole.find("\nCommands:\n");
    ASSERT_NE(listing, std::string::npos) << whole;
    // Cuts off what precedes the heading, so a command named there is not taken for an entry.
    // Offset 0 is now the newline before "Commands:", which lets the first entry pass the check
    // against last.
    const std::string text = whole.substr(listing);
    std::string::size_type last = 0;
    // A query command shows its form ("select<class>(...)") after its name.
    const auto line_of = [&](const std::string& name, std::string::size_type from) {
        for (auto at = text.find("\n   " + name, from); at != std::string::npos;
             at = text.find("\n   " + name, at + 1)) {
            // The 4 skips the newline and three spaces. The character after the name must end it,
            // so "count" does not match a line that starts with "counter".
            const char next = text[at + 4 + name.size()];
            if (next == ' ' || next == '<')
                return at;
        }
        return std::string::npos;
    };
    for (const std::string& name : registered()) {
        const auto at = line_of(name, 0);
        ASSERT_NE(at, std::string::npos) << name << "\n" << text;
        // Searching on from just past the first match finds a second entry, if there is one.
        EXPECT_EQ(line_of(name, at + 1), std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
}

} // namespace registry_order_test
