#pragma once
// "help": the shell's own documentation, made from what the registered
// commands say of themselves: a usage text with the list of commands, the
// help of one command, every command as one JSON document, or one
// reStructuredText page per command, printed or written into a directory.
// Works at any time and never asks the server.

#include <iosfwd>
#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_help : public cmd {
public:
    explicit cmd_help(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

    void list_all_commands(std::ostream& out) const;
    void show_help_for_command(std::ostream& out, const cmd& command) const;
    void list_as_json(std::ostream& out) const;
    void show_help_for_command_as_rst(std::ostream& out, const cmd& command) const;

private:
    // Writes one page file per command into `directory`; a file that cannot
    // be written is an ERROR line on `shell_out` and the others still are.
    void write_pages(std::ostream& shell_out, const std::string& directory) const;

    required_argument<std::string, mandatory_value> command_;
    optional_argument<std::string, mandatory_value> as_json_;
    optional_argument<std::string, mandatory_value> all_;
    optional_argument<std::string, mandatory_value> directory_;
    // The program's "--help" switch, which starts its line with "help".
    optional_argument<std::string, mandatory_value> program_switch_;
};

// The command's class name without the shell's namespace ("cmd_help").
std::string command_name(const cmd& command);

} // namespace orvane_admin
