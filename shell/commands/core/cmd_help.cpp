/*
 * Turns what the registered commands report about themselves into plain help, JSON or
 * reStructuredText. run() picks one form in a fixed order: a named command wins over --as-json,
 * and without --all the plain command list is printed; with --all the detailed pages are printed
 * or written to files. The page code writes to whatever stream it is handed, so one method serves
 * both the output and a file. The helpers at the top join names, build the usage line and escape
 * JSON text.
 */
#include "shell/commands/core/cmd_help.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include <fmt/format.h>

#include "platform/filepath.h"
#include "shell/argv.h"
#include "shell/class_name.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

const std::string help_namespace_prefix{"orvane_admin::"};

std::string help_join(const std::vector<std::string>& parts, const std::string& between)
{
    std::string joined;
    for (const std::string& part : parts) {
        // Compared by address and not by value, so a repeated word still gets its separator: {"a",
        // "a"} joined with a blank gives "a a". An empty list never enters the loop, so front() is
        // not called on it.
        if (&part != &parts.front())
            joined += between;
        joined += part;
    }
    return joined;
}

// "<name> " per required argument, run together.
std::string help_required_text(const cmd& command)
{
    std::string text;
    // The first name stands for the argument, so a required argument must have at least one name.
    // The blank after the last one stays in the result.
    for (const argument_base* a : command.arguments())
        if (a->is_required())
            text += fmt::format("<{}> ", a->names().front());
    return text;
}

const char* help_availability(const cmd& command)
{
    switch (command.when()) {
    case cmd::always:
        return "This command can be executed any time.";
    case cmd::disconnected:
        return "This command requires that there is no connection to a database.";
    case cmd::connected_any:
        return "This command requires connection to a user database.";
    case cmd::connected_server:
        return "This command requires connection to the server database.";
    }
    // Reached only by a value outside the cases above. A new value of when() needs its own case,
    // or its help shows an empty availability line.
    return "";
}

// A JSON string's characters: quotes, backslashes and control characters
// escaped (none of the shell's own texts holds one).
std::string help_json_text(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            escaped += {'\\', c};
        else if (u < 0x20)
            escaped += fmt::format("\\u{:04x}", static_cast<unsigned>(u));
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

std::string command_name(const cmd& command)
{
    // typeid on a reference to a polymorphic object gives the type of the actual command, not cmd.
    // The result serves as the JSON key and as the page's file name, so renaming a command class
    // changes both.
    const std::string name = class_name(typeid(command));
    if (name.compare(0, help_namespace_prefix.size(), help_namespace_prefix) == 0)
        return name.substr(help_namespace_prefix.size());
    return name;
}

// The base class is built before the argument members, so the pointers handed to it here lead to
// objects that do not exist yet; their values can be used only once the member initialisers below
// have run.
cmd_help::cmd_help(shell& env)
    : cmd(env, "help", "Shows help about command line tool and commands.", {&command_, &as_json_, &all_, &directory_},
          always),
      command_(0, {"command"}, "command to show help for", argument_base::any, argument_base::emptystr(),
               argument_base::commands_completion),
      as_json_(1, {"--as-json"}, "output all texts as json", argument_base::identifier, argument_base::emptystr()),
      all_(1, {"--all"}, "output detailed help for all commands", argument_base::identifier,
           argument_base::emptystr()),
      directory_(1, {"--directory"}, "output detailed help for all commands", argument_base::filepath,
                 argument_base::emptystr(), argument_base::path_completion),
      program_switch_(1, {"--help"}, "the program's switch", argument_base::any, argument_base::emptystr())
{
    // A command's name is one or more words.
    takes_words();
    // The switch is not in the argument list given to the base class above; it is registered
    // separately here.
    accepts(program_switch_);
}

bool cmd_help::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream& out, const argv& args)
{
    // The command's words are the line's positional tokens: options (the
    // program's "--help" switch among them) name no command.
    std::vector<std::string> words;
    // A command name may have several words, so "help", "a" and "b" on a line look for the one
    // command named "a b".
    for (const arg_value& token : args.tokens())
        if (!token.is_option())
            words.push_back(token.text());
    if (!words.empty()) {
        const std::string text = help_join(words, " ");
        // The match is exact: the joined words must equal the whole name, and the start of a name
        // finds nothing.
        const auto named = std::find_if(env().commands().begin(), env().commands().end(),
                                        [&](const auto& command) { return command->name() == text; });
        if (named == env().commands().end()) {
            env().error_line(fmt::format("help: no command is named '{}'", printable_name(text)));
            return true;
        }
        // Flushed before the help is written to `out`, so the name comes first even when both
        // streams end in the same place.
        shell_out << fmt::format("{}\n", text) << std::flush;
        show_help_for_command(out, **named);
    } else if (as_json_.defined(args)) {
        list_as_json(out);
    } else if (!all_.defined(args)) {
        // Tested before --directory, so a directory takes effect only together with --all.
        list_all_commands(out);
    } else if (!directory_.defined(args)) {
        for (const auto& command : env().commands())
            show_help_for_command_as_rst(out, *command);
    } else {
        const std::string directory = *directory_(args);
        if (!trel::filepath(directory).is_dir()) {
            std::ostringstream quoted;
            quoted << std::quoted(directory);
            // Unlike an unknown command name, this leaves run() as an exception for the caller to
            // handle, and the closing newline below is not written. std::quoted also escapes
            // quotes inside the path.
            throw std::runtime_error(fmt::format("{} is not a directory", quoted.str()));
        }
        write_pages(shell_out, directory);
    }
    // Covers only the closing newline and the flush, which can throw when the stream has
    // exceptions turned on. What the branches above throw passes through to the caller.
    try {
        out << "\n" << std::flush;
    } catch (const std::exception& failure) {
        env().error_line(failure_text(failure));
    }
    return true;
}

void cmd_help::write_pages(std::ostream&, const std::string& directory) const
{
    for (const auto& command : env().commands()) {
        // For the directory "docs" this command's page is "docs/cmd_help.rst". An existing file of
        // that name is truncated and replaced.
        const std::string path = directory + "/" + command_name(*command) + ".rst";
        std::ofstream file(path, std::ios::out | std::ios::trunc);
        if (!file.is_open()) {
            env().error_line(fmt::format("cannot write '{}': {}", path, std::strerror(errno)));
            // One page that cannot be opened does not stop the others.
            continue;
        }
        show_help_for_command_as_rst(file, *command);
        // Output is buffered, so a full disk may show only when the data is flushed or the file
        // closed. Both set the stream's fail state, which is why the test comes after them.
        file.flush();
        file.close();
        if (!file)
            env().error_line(fmt::format("cannot write '{}'", path));
    }
}

void cmd_help::list_all_commands(std::ostream& out) const
{
    out << "Usage from command line:\n"
        << " > trel <connect string> -- <command> [<required argument> [<options> ...]] [> <output file>] [< input "
           "file]\n\n"
        << "<connect string>: <database> [-u=<user>] [-p=<password>] [--port=<port>] [--host=<host>]\n\n"
        << "To view help of individual commands use:\n"
        << " > trel --help <command>\n\n"
        << "Usage from trel prompt, interactive use:\n"
        << "trel> <command> [<required argument> [<options> ...]] [> <output file>] [< input file]\n\n"
        << "Use the tab key in interactive mode to list available commands and/or completions and auto complete.\n"
        << "To view help of individual commands use:\n"
        << "   help <command>\n\n"
        << "Commands:\n";
    // The column is as wide as the longest name but at least 6. A four-letter name in a width of 7
    // is padded with three blanks, so the descriptions line up.
    std::size_t width = 6;
    for (const auto& command : env().commands())
        width = std::max(width, command->help_name().size());
    for (const auto& command : env().commands())
        out << fmt::format("   {:<{}}   {}\n", command->help_name(), width, command->description());
}

void cmd_help::show_help_for_command(std::ostream& out, const cmd& command) const
{
    const std::vector<argument_base*> arguments = command.arguments();
    // Measured over required and optional arguments together, so both tables below share one
    // description column.
    std::size_t width = 0;
    for (const argument_base* a : arguments)
        width = std::max(width, help_join(a->names(), ", ").size());
    // The usage line depends on how the shell runs now: at the prompt the connect arguments are
    // left out, on a command line they come before "--".
    if (env().state().interactive()) {
        out << "Usage (from trel, interactive mode):\n\n"
            << fmt::format("{} {} [[<option>=<value>] ...] [> <output file>] [< input file]\n\n", command.help_name(),
                           help_required_text(command))
            << fmt::format("{}\n", command.description());
    } else {
        out << "Usage (from command line):\n\n"
            << fmt::format("trel <connect args> -- {} {} [[<option>=<value>] ...]\n\n", command.help_name(),
                           help_required_text(command))
            << "<connect args>: <database> [-u=<user>] [-p=<password>] [--port=<port>] [--host=<host>]\n\n"
            << fmt::format("{}\n", command.description())
            << "Multiple commands can be executed in sequence by separating them with --.\n";
    }
    out << help_availability(command) << "\n";
    // Two passes over the same list put required arguments first. The heading is written with the
    // first match, so a group without members gets no heading.
    for (const bool required : {true, false}) {
        bool first = true;
        for (const argument_base* a : arguments) {
            if (a->is_required() != required)
                continue;
            if (first)
                out << (required ? "\nArguments:\n" : "\nOptions:\n");
            first = false;
            out << fmt::format("   {:<{}}   {}\n", help_join(a->names(), ", "), width, a->description());
        }
    }
    const std::string details = command.details();
    if (!details.empty())
        out << fmt::format("{}\n\n", details);
}

void cmd_help::list_as_json(std::ostream& out) const
{
    out << "{\n" << fmt::format("  \"{}\": \"{}\",\n", "language", "en") << fmt::format("  \"{}\": {{\n", "commands");
    bool first_command = true;
    for (const auto& command : env().commands()) {
        // The separator goes before each item except the first, here and in the two loops inside,
        // so no list ends in a comma, which JSON does not allow. In the format strings "{{" stands
        // for one literal brace.
        if (!first_command)
            out << ",\n";
        first_command = false;
        out << fmt::format("  \"{}\": {{\n", help_json_text(command_name(*command)))
            << fmt::format("    \"{}\": \"{}\",\n", "command", help_json_text(command->help_name()))
            << fmt::format("    \"{}\": \"{}\",\n", "description", help_json_text(command->description()))
            << fmt::format("    \"{}\": \"\",\n", "details") << fmt::format("    \"{}\": \"\",\n", "examples")
            << fmt::format("    \"{}\": [\n", "args");
        bool first_argument = true;
        for (const argument_base* a : command->arguments()) {
            if (!first_argument)
                out << ",\n";
            first_argument = false;
            out << fmt::format("      {{\"{}\": [", "keys");
            bool first_name = true;
            for (const std::string& name : a->names()) {
                if (!first_name)
                    out << ",";
                first_name = false;
                out << fmt::format("\"{}\"", help_json_text(name));
            }
            out << "], " << fmt::format("\"{}\": \"{}\"}}", "description", help_json_text(a->description()));
        }
        out << "\n    ]" << "\n  }";
    }
    out << "\n  }" << "\n}\n";
}

void cmd_help::show_help_for_command_as_rst(std::ostream& out, const cmd& command) const
{
    const std::vector<argument_base*> arguments = command.arguments();
    // The widths must be known before the first rule is written, so this loop measures each column
    // and collects the option part of the usage line on the way.
    std::size_t names_width = 0;
    std::size_t values_width = 0;
    std::size_t text_width = 0;
    std::string options;
    for (const argument_base* a : arguments) {
        names_width = std::max(names_width, help_join(a->names(), ", ").size());
        values_width = std::max(values_width, help_join(a->values(), ", ").size());
        text_width = std::max(text_width, a->description().size());
        if (a->is_required())
            continue;
        // An option --a with the values x and y becomes "[--a=x | y] ", and one without values
        // "[--a] ".
        options += "[" + a->names().front();
        if (!a->values().empty()) {
            options += '=';
            options += help_join(a->values(), " | ");
        }
        options += "] ";
    }
    const std::string title = command.help_name();
    // Padding an empty string with "=" to the title's length draws the underline: "help" gets
    // "====". reStructuredText wants it at least as long as the title.
    out << fmt::format("{}\n{:=<{}}\n\n", title, "", title.size()) << ".. code-block:: bash\n\n"
        << fmt::format("  {} {} {}\n\n", title, help_required_text(command), options)
        << fmt::format("{}\n", command.description()) << help_availability(command) << "\n";
    // The runs of "=" mark the columns of a simple table, so the rows below use the same three
    // widths. When no argument has values the middle width is 0, and rule, heading and rows alike
    // have just two blanks there.
    const std::string rule = fmt::format("{:=<{}} {:=<{}} {:=<{}}\n", "", names_width, "", values_width, "", text_width);
    for (const bool required : {true, false}) {
        bool first = true;
        for (const argument_base* a : arguments) {
            if (a->is_required() != required)
                continue;
            if (first) {
                out << (required ? "\n**Arguments**\n\n" : "\n**Options**\n\n") << rule
                    << fmt::format("{:<{}} {:<{}} {:<{}}\n", required ? "Argument" : "Option", names_width,
                                   values_width != 0 ? "Values" : "", values_width, "Explanation", text_width)
                    << rule;
            }
            first = false;
            out << fmt::format("{:<{}} {:<{}} {:<{}}\n", help_join(a->names(), ", "), names_width,
                               help_join(a->values(), ", "), values_width, a->description(), text_width);
        }
        // `first` is still true when the group had no rows; then no table was opened and none may
        // be closed.
        if (!first)
            out << rule;
    }
    const std::string details = command.details();
    if (!details.empty())
        out << fmt::format("\n\n**Details**\n\n{}", details);
    out << "\n\n**Example**\n\n" << fmt::format(".. code-block:: bash\n\n{}", command.example());
}

} // namespace orvane_admin
