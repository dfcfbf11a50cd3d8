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

// Every command the finished shell registers, in its order. Set
// `every_command_registered` once all of them are built.
constexpr bool every_command_registered = false;
const std::vector<std::string> all_commands{
    "exit", "quit", "connect", "add group", "modify group", "drop group", "add user", "modify user",
    "drop user", "create database", "modify database", "create index", "rebuild index",
    "rebuild all indices", "modify index", "drop index", "drop database", "list users",
    "list groups", "list databases", "list indices", "dbconfig list", "help", "version", "select",
    "erase", "request", "count", "list classes", "print class", "set password", "restore", "backup",
    "config", "server logs",
};

std::vector<std::string> registered()
{
    std::istringstream in;
    std::ostringstream out;
    shell sh{in, out};
    std::vector<std::string> names;
    for (const auto& c : sh.commands())
        names.push_back(c->name());
    return names;
}

TEST(RegistryOrder, TheProgramsCommandsKeepTheFixedOrder)
{
    EXPECT_EQ(std::vector<std::string>(command_order.begin(), command_order.end()), all_commands);
    const std::vector<std::string> names = registered();
    // Each name once, and in the order of the full list.
    std::vector<std::string> in_order;
    for (const std::string& name : all_commands)
        if (std::count(names.begin(), names.end(), name) == 1)
            in_order.push_back(name);
    EXPECT_EQ(names, in_order);
    for (const char* mine : {"list classes", "print class", "restore", "backup"})
        EXPECT_EQ(std::count(names.begin(), names.end(), mine), 1) << mine;
    if (every_command_registered) {
        EXPECT_EQ(names, all_commands);
    }
}

TEST(RegistryOrder, HelpListsEveryRegisteredCommandOnceInOrder)
{
    std::istringstream in;
    std::ostringstream out;
    shell sh{in, out};
    sh.run({"help"});
    const std::string whole = out.str();
    const auto listing = whole.find("\nCommands:\n");
    ASSERT_NE(listing, std::string::npos) << whole;
    const std::string text = whole.substr(listing);
    std::string::size_type last = 0;
    for (const std::string& name : registered()) {
        const std::string line = "\n   " + name + " ";
        const auto at = text.find(line);
        ASSERT_NE(at, std::string::npos) << name << "\n" << text;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
}

} // namespace registry_order_test
