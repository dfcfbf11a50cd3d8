/*
 * Builds the messages treld prints about itself as plain strings and leaves the printing to the
 * caller. The usage and the log list are each put together from a local table walked in order, so
 * the order of the rows is the order of the output. Nothing is kept between calls: the version
 * comes from VersionInfo, and the log list from the state of the Log categories at the moment of
 * the call.
 */
#include "treld/texts.h"

#include <utility>
#include <vector>

#include "error/Log.h"
#include "error/VersionInfo.h"

namespace trel::treld {

std::string help_text(const std::string& program)
{
    // The password forms name where the password is read from: it is never
    // taken from the command line itself.
    std::string text = "Usage: \n";
    // The flag tells whether the program name goes in front of the line. The rows that set it
    // start with a space, which parts the name from its arguments: with program "treld" the first
    // row becomes "treld [-d]".
    const std::pair<bool, const char*> lines[] = {
        {true, " [-d]"},
        {false, "                      Start server from ~/.trel."},
        {true, " [-d] <server base dir>"},
        {false, "                      Start server, where config file exists in <server base dir>."},
        {true, " [-d] [<host>] [<port>] <server path>"},
        {false, "                      Start server without a config file. server path must point to the server "
               "database directory"},
        {true, " [-d] -f <config file path>"},
        {false, "                      Start server with config file."},
        {false, " create"},
        {false, "                      Create server file structures in ~/.trel. "},
        {false, " create <server base dir> [<host>] [<port>]"},
        {false, "                      Create server file structures in specified directory and with specified "
               "host and/or port. "},
        {false, " create <config file path> <server path> <database path> <logs path>] [<host>] [<port>]"},
        {false, "                      Create server file structures with specified paths. "},
        {false, " install <config file path> [<service name>]"},
        {false, "                      Install as service"},
        {false, " uninstall            Uninstall service"},
        {false, " --help | -h          Display this message"},
        {false, " --daemon | -d        Run as daemon/service"},
        {false, " --service | -s       Run as daemon/service"},
        {false, " --set-root-password --             Set root password interactively (hidden password) and exit"},
        {false, "                                    (without a terminal: the first line of standard input)"},
        {false, " --set-root-password-file <file>    Set root password to the first line of <file> and exit"},
        {false, "                                    (with create: the first root password; without either,"},
        {false, "                                    create writes a generated one to a file in the server path)"},
        {false, " --log-object-ids     Enables object id logging."},
    };
    for (const auto& [with_program, line] : lines) {
        if (with_program)
            text += program;
        text += line;
        text += '\n';
    }
    text += '\n';
    return text;
}

std::string version_text() { return VersionInfo::version().version_string() + "\n"; }

std::string logs_enabled_text()
{
    std::string text = "Logs enabled: ";
    // Holds pointers, so the loop asks the live categories. A caller has to switch them on or off
    // before calling.
    const std::pair<const Log*, const char*> categories[] = {
        {&Log::error, "error, "}, {&Log::warning, "warning, "}, {&Log::info, "info, "},
        {&Log::trace, "trace, "}, {&Log::detail, "detail, "},   {&Log::database, "database, "},
    };
    // Each name brings its own separator: with just error and info on, the line reads "Logs
    // enabled: error, info, ". With none on, the heading and the line end remain.
    for (const auto& [category, name] : categories)
        if (category->enabled())
            text += name;
    text += '\n';
    return text;
}

} // namespace trel::treld
