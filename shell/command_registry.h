#pragma once
// The shell's commands in their fixed order: the order in which the run
// loop looks for a line's command, help lists the commands and completion
// offers them. Each command takes its place in the order by its name,
// whenever it is added.

#include <array>
#include <cstddef>
#include <locale>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/cmd.h"

namespace orvane_admin {

inline constexpr std::array<std::string_view, 35> command_order{
    "exit", "quit", "connect", "add group", "modify group", "drop group", "add user", "modify user",
    "drop user", "create database", "modify database", "create index", "rebuild index",
    "rebuild all indices", "modify index", "drop index", "drop database", "list users",
    "list groups", "list databases", "list indices", "dbconfig list", "help", "version", "select",
    "erase", "request", "count", "list classes", "print class", "set password", "restore", "backup",
    "config", "server logs",
};

class command_registry {
public:
    using list = std::vector<std::unique_ptr<cmd>>;

    // Takes the command into its place. A name outside command_order goes
    // after all of them, in the order added (tests add such commands); a
    // second command of a name already held is refused (std::logic_error).
    void add(std::unique_ptr<cmd> command);

    list::const_iterator begin() const { return commands_.begin(); }
    list::const_iterator end() const { return commands_.end(); }
    std::size_t size() const { return commands_.size(); }

private:
    list commands_;
    std::vector<std::size_t> ranks_;
    std::size_t unlisted_ = 0;
};

// Why a line that means no command runs nothing, in words, naming what was
// typed: no command begins so ("unknown command 'selct'"), several do
// ("ambiguous command 'li': ..."), or only commands not available now do
// (naming what they need). Empty for a blank line, which means nothing and
// is no mistake. `whitespace` classifies white space as the matcher does.
std::string no_command_text(const command_registry& commands, const std::locale& whitespace,
                            const std::string& line);

} // namespace orvane_admin
