/*
 * Works out where the backup goes, then lets the connection write it there. A target comes from
 * --file, from a name generated for --directory, or from a redirection, and is written through
 * backup_file; without one the text form goes straight to the command's output. Option values are
 * checked before a directory or file is made. backup does the work and throws on failure, while
 * run turns exceptions into one error line and clears the cached server objects in either case.
 */
#include "shell/commands/classes/cmd_backup.h"

#include <ctime>
#include <filesystem>
#include <ostream>
#include <regex>
#include <stdexcept>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "catalogue/name_types.h"
#include "client/backup_checks.h"
#include "client/client_errors.h"
#include "client/odb.h"
#include "shell/checked_output.h"
#include "shell/commands/classes/backup_file.h"
#include "shell/failure_text.h"
#include "shell/redirection.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace fs = std::filesystem;

std::string backup_file_name(const std::string& prefix, std::time_t now)
{
    // Letters, digits, underscore, hyphen, dot and space are allowed. A slash is not, so "a/b" is
    // refused and a prefix cannot lead out of the chosen directory.
    static const std::regex allowed("^[\\w\\-. ]+$");
    if (prefix.empty())
        throw std::runtime_error("No prefix specified, use --prefix to specify a valid filename.");
    if (!std::regex_match(prefix, allowed))
        throw std::runtime_error(
            fmt::format("Prefix '{}' has invalid characters, use --prefix to specify a valid filename.", prefix));
    std::tm local{};
    if (!::localtime_r(&now, &local))
        throw fmt::format_error("time_t value out of range");
    // Prefix "sales" gives "sales_", eight date digits, "_", six time digits and ".trel". The time
    // counts whole seconds, so two backups with one prefix in the same second get the same name,
    // and the second is refused unless --overwrite is given.
    return fmt::format("{}_{:%Y%m%d_%H%M%S}.{}", prefix, local, "trel");
}

cmd_backup::cmd_backup(shell& env)
    : cmd(env, "backup",
          "Writes the connected database, its class definitions and every object, to standard output or a file.",
          {&file_, &directory_, &prefix_, &overwrite_, &binary_}, connected_any),
      file_(0, {"--file", "-f"}, "writes the backup to the named file", argument_base::any, argument_base::emptystr{},
            argument_base::path_completion),
      directory_(1, {"--directory", "-t"}, "generates a new file name in specified directory", argument_base::any,
                 argument_base::emptystr{}, argument_base::path_completion),
      // "-t" is the directory's alone: were it the prefix's too, one token would set both.
      prefix_(2, {"--prefix"}, "first part of generated file name", argument_base::any, argument_base::emptystr{}),
      overwrite_(3, {"--overwrite", "-ow"}, "overwrite an existing file", argument_base::any,
                 argument_base::emptystr{}),
      binary_(4, {"--binary", "-b"},
              "objects as binary records rather than as text (an XML header line, then a JSON array)",
              argument_base::any, argument_base::emptystr{})
{
}

bool cmd_backup::run(std::istream&, std::ostream&, std::istream&, std::ostream& out, const argv& args)
{
    // Declared outside the try block so that the handler can name it; backup fills it in as soon
    // as the target is known, and it stays empty for output to the command's stream.
    std::string target;
    try {
        backup(out, args, target);
    } catch (const unusable_backup_value& failure) {
        env().error_line(std::string("Backup failed: ") + failure.what());
    } catch (const std::exception& failure) {
        // A stop request can surface as some other exception, so the shell's state is asked too: a
        // failure that arrives while a stop is pending is reported as an interruption.
        if (dynamic_cast<const trel::exception_backup_interrupted*>(&failure) || stop_asked())
            env().error_line(target.empty() ? "Backup interrupted."
                                            : fmt::format("Backup interrupted; '{}' was not written.", target));
        else
            env().error_line("Backup failed: " + failure_text(failure));
    }
    env().state().clear_server_objects();
    return true;
}

bool cmd_backup::stop_asked() const { return env().interrupted() || env().quitting(); }

void cmd_backup::backup(std::ostream& out, const argv& args, std::string& target)
{
    trel::odb* db = env().state().db();
    if (!db)
        throw std::runtime_error("not connected");
    // Values the command cannot use are refused before anything is made.
    if (directory_.defined(args) && directory_(args)->empty())
        throw unusable_backup_value("--directory is empty: name the directory to write the backup in.");
    // An empty prefix matters only together with --directory, since the prefix is not used
    // otherwise.
    if (directory_.defined(args) && prefix_.defined(args) && prefix_(args)->empty())
        throw unusable_backup_value("No prefix specified, use --prefix to specify a valid filename.");
    if (file_.defined(args) && file_(args)->empty())
        throw unusable_backup_value("--file is empty: name the file to write the backup to.");

    if (directory_.defined(args)) {
        const std::string directory = *directory_(args);
        check_backup_directory(directory);
        const std::string prefix =
            prefix_.defined(args) ? *prefix_(args) : static_cast<std::string>(db->database_name());
        // The name is checked before anything is made.
        target = (fs::path(directory) / backup_file_name(prefix, std::time(nullptr))).string();
        if (!fs::exists(directory))
            make_private_directories(directory);
    }
    trel::odb::backup_options options;
    // The backup gets the same test that run uses afterwards, so both agree on what counts as a
    // request to stop.
    options.interrupted = [this] { return stop_asked(); };
    // A --file value takes precedence over the name generated for --directory, and a redirection
    // counts only when neither option has set a target.
    if (file_.defined(args))
        target = *file_(args);
    // "> FILE": written as a file given with --file is.
    if (const auto* named = dynamic_cast<const named_output*>(&out); named && target.empty())
        target = named->path();
    if (target.empty()) {
        // To the command output only the text form: a terminal is no place
        // for binary records.
        db->backup_database(out, options);
        // Said here, once: the shell does not say it again.
        if (const std::optional<std::string> why = take_output_failure(out))
            throw std::runtime_error("cannot write the backup to the command's output: " + *why);
        // Leaves before --overwrite and --binary are looked at, so neither has an effect on this
        // path.
        return;
    }
    const bool replace = overwrite_.defined(args);
    // Comes before the parent directories are made, so a refused target does not leave new ones
    // for its path behind.
    check_backup_target(target, replace);
    const fs::path parent = fs::path(target).parent_path();
    // A bare file name such as "x.trel" has an empty parent, meaning the current directory, and
    // there is nothing to create.
    if (!parent.empty() && !fs::exists(parent))
        make_private_directories(parent.string());
    if (binary_.defined(args))
        options.bits |= trel::odb::backup_options::record_form;
    // If write or publish throws, `file` is destroyed on the way out and removes its temporary
    // file; an existing file under the target's name is untouched until publish.
    backup_file file(target);
    file.write([&](std::ostream& stream) { db->backup_database(stream, options); });
    file.publish(replace);
}

} // namespace orvane_admin
