/*
 * Turns the argument list into a command_line value, with errors kept in it as text to print
 * later. The second argument picks the command: "create" goes to read_create, an unknown word or
 * none goes to read_run_options, and the other commands leave the remaining arguments unread. Both
 * readers share read_password_option, which advances the caller's index over the value it
 * consumes. They all write into the same command_line, so a caller has to look at refused before
 * it uses the ports or paths.
 */
#include "treld/command_line.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "treld/server_settings.h"

namespace trel::treld {
namespace {

// One name is a prefix of the other, so they must be compared whole; a starts-with test would take
// the file option for the plain one.
constexpr std::string_view password_option = "--set-root-password";
constexpr std::string_view password_file_option = "--set-root-password-file";

const char* const password_missing =
    "ERROR setting password. Specify '--' for a hidden prompt (or a line on standard input), "
    "or --set-root-password-file <file>.\n";
const char* const password_refused =
    "ERROR, the root password is not taken from the command line: give '--' for a hidden prompt "
    "(or a line on standard input), or --set-root-password-file <file>.\n";

// Reads the root password options at args[i]; true when it was one, with i
// moved past its value.
bool read_password_option(const std::vector<std::string>& args, std::size_t& i, command_line& cl)
{
    const std::string& a = args[i];
    if (a != password_option && a != password_file_option)
        return false;
    if (i + 1 >= args.size()) {
        cl.messages.emplace_back(password_missing);
        return true;
    }
    // The next argument is consumed whatever it looks like, so the caller's loop does not see it
    // again as a host, path or option.
    const std::string& value = args[++i];
    if (a == password_file_option) {
        cl.root_password = password_source::file;
        cl.root_password_file = value;
    } else if (value == "--") {
        cl.root_password = password_source::terminal_or_input;
    } else {
        // The text is never printed: it may be the password.
        cl.messages.emplace_back(password_refused);
        cl.refused = true;
    }
    return true;
}

// The port a text gives, read as a number from its start; a port outside
// 1 to 65535 refuses the command line, naming the text, before anything is
// made or started.
int read_port(const std::string& text, command_line& cl)
{
    const int port = from_str<int>(text);
    if (port < 1 || port > 65535) {
        cl.messages.push_back(fmt::format("ERROR, the port '{}' cannot be used: a port is a number from 1 to 65535.\n",
                                          text));
        cl.refused = true;
    }
    // An out-of-range number is still returned and stored: 70000 ends up in the port field, and
    // only cl.refused marks it as unusable.
    return port;
}

// Host and port after the positional paths of a create form.
void read_host_port(const std::vector<std::string>& rest, command_line& cl)
{
    create_form& form = cl.create;
    if (rest.empty())
        return;
    // A port may stand without a host, so digits in first place are the port and whatever follows
    // them is ignored.
    if (is_port(rest[0])) {
        form.port = read_port(rest[0], cl);
        return;
    }
    form.host = rest[0];
    if (rest.size() > 1)
        form.port = read_port(rest[1], cl);
}

// Needs at least two arguments, which parse_command_line ensures by finding "create" at args[1].
void read_create(const std::vector<std::string>& args, command_line& cl)
{
    // The password options may stand anywhere; the forms count what is left.
    std::vector<std::string> positional{args[0], args[1]};
    for (std::size_t i = 2; i < args.size(); ++i)
        if (!read_password_option(args, i, cl))
            positional.push_back(args[i]);

    create_form& form = cl.create;
    const std::size_t n = positional.size();
    // The count includes the program and "create". With "treld create /srv/db localhost 5000" n is
    // 5, the base form with host and port; four paths alone give 6, the explicit form with nothing
    // left for read_host_port.
    if (n <= 2) {
        form.form = create_form::kind::home;
    } else if (n <= 5) {
        form.form = create_form::kind::base;
        form.base_directory = positional[2];
        read_host_port({positional.begin() + 3, positional.end()}, cl);
    } else {
        form.form = create_form::kind::explicit_paths;
        form.config_file = positional[2];
        form.server_directory = positional[3];
        form.database_directory = positional[4];
        form.log_directory = positional[5];
        read_host_port({positional.begin() + 6, positional.end()}, cl);
    }
}

void read_run_options(const std::vector<std::string>& args, command_line& cl)
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool last = i + 1 == args.size();
        if (a == "-f" || a == "--config_file") {
            if (last) {
                cl.messages.push_back(fmt::format("ERROR, option '{}' needs the path of a settings file.\n", a));
                cl.refused = true;
                break;
            }
            cl.config_file = args[++i];
            // With "-f a.config localhost 5000 -f b.config /srv" the second -f clears the host and
            // port, so only b.config and the server path /srv remain.
            cl.host.reset();
            cl.port.reset();
        } else if (a == "-d" || a == "--daemon" || a == "-s" || a == "--service") {
            cl.command = command_word::daemon;
        } else if (read_password_option(args, i, cl)) {
        } else if (a == "--do-not-handle-segv") {
            cl.do_not_handle_segv = true;
        } else if (a == "--log-object-ids") {
            cl.log_object_ids = true;
        } else if (a == "--log-info") {
            cl.log_info = true;
        } else if (a == "--log-trace") {
            cl.log_trace = true;
        } else if (a == "--log-detail") {
            cl.log_detail = true;
        } else if (a == "--log-all") {
            cl.log_all = true;
        } else if (a == "--debug-serializers") {
            cl.messages.push_back(fmt::format(
                "ERROR, option '{}' is not available. Build treld with -DDEBUG_SRL_BIN_READWRITE=TRUE to enable.\n", a));
        } else if (!last) {
            // Reached only before the last argument, so host and port are told apart by digits
            // alone and a later one replaces an earlier one.
            if (is_port(a))
                cl.port = read_port(a, cl);
            else
                cl.host = a;
        } else {
            // The last argument is a path even when it is all digits: "treld 5000" sets
            // server_path to "5000" and leaves the port unset.
            cl.server_path = a;
        }
    }
}

} // namespace

bool is_port(std::string_view argument)
{
    // Comparing with '0' and '9' also holds for negative char values, for which std::isdigit would
    // be undefined.
    return std::all_of(argument.begin(), argument.end(), [](char c) { return c >= '0' && c <= '9'; });
}

command_line parse_command_line(const std::vector<std::string>& args)
{
    command_line cl;
    cl.program = args.empty() ? std::string("treld") : args[0];
    const std::string first = args.size() > 1 ? args[1] : std::string();
    if (first == "create") {
        cl.command = command_word::create;
        read_create(args, cl);
    } else if (first == "install") {
        cl.command = command_word::install;
    } else if (first == "uninstall") {
        cl.command = command_word::uninstall;
    } else if (first == "-h" || first == "--help") {
        cl.command = command_word::help;
    } else if (first == "--version") {
        cl.command = command_word::version;
    } else if (first == "start-service") {
        cl.command = command_word::start_service;
    } else {
        // Set before the options are read, because -d or -s among them changes it to daemon.
        cl.command = command_word::run;
        read_run_options(args, cl);
    }
    return cl;
}

} // namespace trel::treld
