/*
 * Finds the settings for running a server and lays down the files of a new one. For a run,
 * resolve_run_settings lets read_run_settings pick a settings file or the built-in defaults, then
 * checks the result before handing it on. For a creation, plan_create turns the command line's
 * form into paths, and create_server_files refuses or carries out that plan. Errors travel as text
 * in the result, as printed lines with a false return, or as exceptions where a path given on the
 * command line does not fit.
 */
#include "treld/server_files.h"

#include <fstream>
#include <stdexcept>

#include "platform/directory.h"
#include "platform/filepath.h"
#include "treld/console.h"
#include "srl/xml/xml_file.h"

namespace trel::treld {
namespace {

// A settings file that cannot be opened or is no settings document gives
// no settings; a syntax error of the XML reader counts as that too. A
// settings document is a few hundred bytes: the file is read no further
// than settings_file_limit, and refused, saying so, beyond it.
std::unique_ptr<server_settings> read_settings(const std::string& path, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    // One byte more than the limit: a file of exactly 1,048,576 bytes passes, while reading
    // 1,048,577 shows that the file is too large without reading the rest.
    std::string text(settings_file_limit + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    // A file shorter than the buffer sets the end and fail bits, which is the normal case here, so
    // bad alone counts as an error.
    if (in.bad())
        return nullptr;
    if (text.size() > settings_file_limit) {
        why = fmt::format(": it is larger than {} bytes", settings_file_limit);
        return nullptr;
    }
    try {
        return std::unique_ptr<server_settings>(from_xml_text<server_settings>(text));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// why is either empty or brings its own leading ": ", so the sentence reads well both ways.
std::string unreadable(const std::string& path, const std::string& why)
{
    return fmt::format("ERROR, cannot read the settings file '{}'{}.\n", path, why);
}

void apply_host_port(const command_line& cl, server_settings& s)
{
    if (cl.host)
        s.host = *cl.host;
    if (cl.port)
        s.port = *cl.port;
}

// An absolute path comes back as given. A relative one is joined to the working directory at the
// time of the call: "log" in /srv/t gives /srv/t/log.
std::string absolute(const std::string& path)
{
    filepath p(path);
    if (p.is_absolute())
        return path;
    return filepath(directory::cwd().path(), p).str();
}

// Sets file to the settings file it turned to and leaves it empty when the defaults serve, so that
// the caller can name the right source in its own message. A result without settings carries an
// error.
run_settings read_run_settings(const command_line& cl, const std::string& home, std::string& file)
{
    run_settings out;
    // Starts from the defaults, because a server path without a settings file runs on them.
    out.settings = std::make_unique<server_settings>();
    if (cl.config_file) {
        file = *cl.config_file;
        std::string why;
        out.settings = read_settings(*cl.config_file, why);
        if (!out.settings) {
            out.error = unreadable(*cl.config_file, why);
            return out;
        }
    }
    apply_host_port(cl, *out.settings);

    std::string base;
    if (cl.server_path) {
        filepath real = filepath(*cl.server_path).realpath();
        // The server path has two meanings: with a settings file in it, it is a base directory
        // whose file is to be read; without one, it is the server directory itself.
        if (filepath(real, settings_file_name).exists()) {
            base = *cl.server_path;
        } else {
            out.settings->server_directory = *cl.server_path;
            return out;
        }
    }
    // A settings file named on the command line goes before one in the base directory, which is
    // then not read.
    if (cl.config_file)
        return out;
    if (base.empty())
        base = filepath(filepath(home), home_base_name).str();
    const std::string settings_path = filepath(filepath(base), settings_file_name).str();
    if (!filepath(settings_path).exists()) {
        // The defaults must go: the caller recognises an error by the missing settings.
        out.settings.reset();
        out.error = fmt::format(
            "ERROR, either configuration file (-f), or server directory must be given or, server must exist in '{}'\n",
            base);
        return out;
    }
    std::string why;
    out.settings = read_settings(settings_path, why);
    if (!out.settings)
        out.error = unreadable(settings_path, why);
    file = settings_path;
    return out;
}

} // namespace

run_settings resolve_run_settings(const command_line& cl, const std::string& home)
{
    std::string file;
    run_settings out = read_run_settings(cl, home, file);
    if (!out.settings)
        return out;
    // Before anything is made or started.
    const std::string problem = unusable_setting(*out.settings);
    if (!problem.empty()) {
        out.settings.reset();
        out.error = file.empty() ? fmt::format("ERROR, the settings cannot be used: {}.\n", problem)
                                 : fmt::format("ERROR, the settings file '{}' cannot be used: {}.\n", file, problem);
    }
    return out;
}

// The explicit form takes its paths as they stand. The other two derive all four paths from one
// base directory, and of these the home form makes nothing on disk.
create_plan plan_create(const command_line& cl, const std::string& home)
{
    const create_form& form = cl.create;
    create_plan plan;
    server_settings& s = plan.settings;
    if (form.form == create_form::kind::explicit_paths) {
        plan.config_file = form.config_file;
        s.server_directory = form.server_directory;
        s.database_directory = form.database_directory;
        s.log_directory = form.log_directory;
    } else {
        std::string base;
        if (form.form == create_form::kind::home) {
            base = filepath(filepath(home), home_base_name).str();
        } else {
            directory given(form.base_directory);
            if (given.exists())
                throw std::runtime_error("Cannot create a database in an already existing directory: '" +
                                         form.base_directory + "'");
            // A name without a directory part lies in the working directory.
            const filepath parent = filepath(form.base_directory).parent();
            if (!parent.empty() && !parent.exists())
                throw std::runtime_error("Parent directory must exist: '" + form.base_directory + "'");
            given.mkdir(false);
            // Resolved after mkdir, since realpath needs the directory to exist.
            base = filepath(form.base_directory).realpath().str();
        }
        const filepath b(base);
        // A base of /srv/t gives /srv/t/trel.config, /srv/t/server, /srv/t/databases and
        // /srv/t/log.
        plan.config_file = filepath(b, settings_file_name).str();
        s.server_directory = filepath(b, "server").str();
        s.database_directory = filepath(b, "databases").str();
        s.log_directory = filepath(b, "log").str();
    }
    if (form.host)
        s.host = *form.host;
    if (form.port)
        s.port = *form.port;
    return plan;
}

bool create_server_files(const create_plan& plan)
{
    const server_settings& s = plan.settings;
    say("Creating server\n");
    say("Base directory for databases: {}\n", s.database_directory);
    say("Log directory: {}\n", s.log_directory);
    say("Server directory: {}\n", s.server_directory);
    say("Host name: {}\n", s.host);
    say("Listening port: {}\n", s.port);

    // Made absolute first, so that a bare file name has a parent directory to check and create.
    const filepath config(absolute(plan.config_file));
    const directory config_dir(config.parent());
    const directory databases(s.database_directory);
    const directory server(s.server_directory);
    const directory logs(s.log_directory);

    // Collected over all three checks, so that one attempt reports every conflict. The log
    // directory is not among them: an existing one is used as it is.
    bool exists = false;
    if (databases.exists()) {
        say("ERROR: database directory '{}' already exist!\n", s.database_directory);
        exists = true;
    }
    if (server.exists()) {
        say("ERROR: server directory '{}' already exist!\n", s.server_directory);
        exists = true;
    }
    if (config.exists()) {
        say("ERROR: config file '{}' already exist!\n", config.str());
        exists = true;
    }
    if (exists) {
        say("Failed creating server.\n");
        return false;
    }
    // The server directory is left out: the backend's create_server_database puts the server's own
    // database there.
    for (const directory* d : {&databases, &logs, &config_dir})
        if (!d->exists())
            d->mkdir(true);
    server_settings copy = s;
    // Written last, when the directory it lies in has been made.
    if (!to_xml<server_settings>(config.c_str(), &copy)) {
        say("ERROR: cannot write config file '{}'\n", config.str());
        say("Failed creating server.\n");
        return false;
    }
    return true;
}

// Works on its own copy, so the caller's settings keep their relative paths.
server_settings with_absolute_directories(server_settings settings)
{
    settings.database_directory = absolute(settings.database_directory);
    settings.server_directory = absolute(settings.server_directory);
    settings.log_directory = absolute(settings.log_directory);
    return settings;
}

} // namespace trel::treld
