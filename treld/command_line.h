#pragma once
// The command line of treld read into plain values: the command word, the
// create form, the run options. Reading touches nothing on disk; what the
// values name is looked at when the command is carried out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trel::treld {

enum class command_word { create, install, uninstall, help, version, start_service, daemon, run };

// Where a root password comes from. Never the command line itself: a text
// there shows in the process list and in shell histories.
enum class password_source {
    none,
    // Hidden prompt when standard input is a terminal, else one line of it.
    terminal_or_input,
    // The first line of a file.
    file,
};

struct create_form {
    enum class kind {
        home,       // "create": the base directory is ~/.trel
        base,       // "create <base dir> [<host>] [<port>]"
        explicit_paths, // "create <config> <server> <databases> <logs> [<host>] [<port>]"
    };
    kind form = kind::home;
    std::string base_directory; // kind::base, as written
    // kind::explicit_paths, as written.
    std::string config_file;
    std::string server_directory;
    std::string database_directory;
    std::string log_directory;
    std::optional<std::string> host;
    // A port following a host is read whatever it holds.
    std::optional<int> port;
};

struct command_line {
    std::string program;
    command_word command = command_word::run;
    create_form create;

    // "-f <path>"; the host and port below are those given after the last one
    // (a settings file replaces everything given before it).
    std::optional<std::string> config_file;
    std::optional<std::string> host;
    std::optional<int> port;
    // The last argument when it is no option: a base directory or a server
    // directory.
    std::optional<std::string> server_path;

    password_source root_password = password_source::none;
    std::string root_password_file;

    bool do_not_handle_segv = false;
    bool log_object_ids = false;
    bool log_info = false;
    bool log_trace = false;
    bool log_detail = false;
    bool log_all = false;

    // Lines to print before the command is carried out, and whether the
    // command line is refused as a whole (status 1, nothing carried out).
    std::vector<std::string> messages;
    bool refused = false;
};

// Every character a decimal digit (the empty text too).
bool is_port(std::string_view argument);

// args[0] is the program as invoked.
command_line parse_command_line(const std::vector<std::string>& args);

} // namespace trel::treld
