/*
 * Turns the command line into one of a few runs and the outcome into an exit status. Creating a
 * server and running one both settle their settings first, then open the log, and end in
 * run_server; help prints and leaves before a log exists. The log is a local object of each path,
 * so it stays attached until that path returns or throws. Exceptions derived from std::exception
 * end in treld_main as one printed line and status 1.
 */
#include "treld/treld_main.h"

#include <cxxabi.h>
#include <memory>
#include <sys/stat.h>
#include <typeinfo>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/RollingLogOutputFile.h"
#include "platform/directory.h"
#include "platform/filepath.h"
#include "treld/command_line.h"
#include "treld/console.h"
#include "treld/root_password.h"
#include "treld/server_files.h"
#include "treld/stop_signals.h"
#include "treld/texts.h"

namespace trel::treld {
namespace {

std::string demangled(const std::type_info& type)
{
    int status = 0;
    // With no buffer passed in, __cxa_demangle allocates the result with malloc, hence std::free
    // as the deleter. If it fails, the raw name is returned instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// The rolling log of the process, attached to the six categories while it
// lives.
class program_log {
public:
    program_log(const server_settings& settings, const command_line& cl)
        : _output(directory(settings.log_directory), "trel.", 100000, 14400000, ".log")
    {
        say("Log file in {}\n", settings.log_directory);
        Log::add_output_all(&_output);
        // The sources are joined with "or", so the command line can add a category but not silence
        // one the settings enable. Error and warning are left as they are, and database has no
        // setting of its own here.
        Log::info.enabled(cl.log_info || cl.log_all || settings.log_info_enabled);
        Log::trace.enabled(cl.log_trace || cl.log_all || settings.log_trace_enabled);
        Log::detail.enabled(cl.log_detail || cl.log_all || settings.log_detail_enabled);
        Log::database.enabled(cl.log_all);
        // Has to follow the lines above, because the text reports the categories as they stand
        // now.
        say("{}", logs_enabled_text());
    }
    // Log holds the address of _output, so it is detached here, before the member itself is
    // destroyed. Copying is deleted for the same reason.
    ~program_log() { Log::remove_output_all(&_output); }
    program_log(const program_log&) = delete;
    program_log& operator=(const program_log&) = delete;

private:
    RollingLogOutputFile _output;
};

int create(const command_line& cl, const server_backend& backend)
{
    // Checked and read first: nothing is made for settings that cannot be
    // used or a password that cannot be read.
    server_settings given;
    if (cl.create.host)
        given.host = *cl.create.host;
    if (cl.create.port)
        given.port = *cl.create.port;
    std::string problem = unusable_setting(given);
    if (problem.empty())
        problem = unlistenable_setting(given);
    if (!problem.empty()) {
        print_now(fmt::format("ERROR, the server cannot be created: {}.\n", problem));
        return 1;
    }
    bool failed = false;
    // An empty result has two meanings, told apart by failed: the password could not be read,
    // which ends the run, or none was given, which leads to a generated one below.
    std::optional<std::string> password = read_root_password(cl, failed);
    if (failed)
        return 1;
    const create_plan plan = plan_create(cl, filepath::user_home().str());
    if (!create_server_files(plan))
        return 1;
    const server_settings settings = with_absolute_directories(plan.settings);
    program_log log(settings, cl);

    backend.create_server_database(settings);
    if (!password) {
        password = generate_password();
        const std::string file = filepath(filepath(settings.server_directory), "root.password").str();
        // The file is written before run_server sets the password, so a failed write ends the run
        // before root gets a password nobody has been told.
        if (!write_password_file(file, *password)) {
            print_now(fmt::format("ERROR: cannot write the root password file '{}'\n", file));
            return 1;
        }
        say("Root password written to '{}'\n", file);
        if (Log::warning.active())
            Log::warning(LogEntry(fmt::format("Generated root password written to '{}'", file)));
    }
    // The first start creates the server definition with root, and ends; the
    // password is set in the same run.
    return run_server(settings, {}, password, backend, nullptr);
}

int run(command_line& cl, const server_backend& backend)
{
    run_settings resolved = resolve_run_settings(cl, filepath::user_home().str());
    if (!resolved.settings) {
        print_now(resolved.error);
        return 1;
    }
    // run_server changes the working directory, so a relative path would point elsewhere from then
    // on.
    const server_settings settings = with_absolute_directories(*resolved.settings);
    program_log log(settings, cl);

    // Before detaching: the prompt needs the terminal.
    bool failed = false;
    const std::optional<std::string> password = read_root_password(cl, failed);
    if (failed)
        return 1;

    if (cl.command == command_word::daemon) {
        say("Starting server as daemon from '{}': {}:{}.\n", settings.server_directory, settings.host, settings.port);
        bool parent = false;
        if (!detach_as_daemon(parent))
            return 1;
        if (parent)
            return 0;
    }
    // Made after the fork, so it belongs to the process that goes on to serve. The option is
    // phrased as a refusal and is therefore inverted here.
    stop_signals signals(!cl.do_not_handle_segv);
    startup_flags flags;
    flags.log_object_ids = cl.log_object_ids;
    return run_server(settings, flags, password, backend, &signals);
}

} // namespace

int treld_main(const std::vector<std::string>& args, const server_backend& backend)
{
    // Nothing the server writes is readable or writable by other users.
    ::umask(077);
    try {
        command_line cl = parse_command_line(args);
        // Printed before the refusal is acted on, so that the messages still appear when the run
        // ends with 1.
        for (const std::string& line : cl.messages)
            print_now(line);
        if (cl.refused)
            return 1;
        switch (cl.command) {
        case command_word::create:
            return create(cl, backend);
        case command_word::run:
        case command_word::daemon:
            return run(cl, backend);
        default:
            break;
        }
        // The usage alone: asking for it makes no log and no directory.
        if (cl.command == command_word::help) {
            print_now(help_text(cl.program));
            return 0;
        }
        // Every other word runs with the default settings.
        const server_settings settings;
        program_log log(settings, cl);
        if (cl.command == command_word::version)
            print_now(version_text());
        return 0;
    } catch (const std::exception& e) {
        // typeid on the reference gives the type actually thrown, so a std::runtime_error is
        // reported under that name and not as std::exception.
        say("ERROR: {}: {}\n", demangled(typeid(e)), e.what());
        return 1;
    }
}

} // namespace trel::treld
