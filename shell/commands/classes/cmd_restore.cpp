#include "shell/commands/classes/cmd_restore.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <stdexcept>

#include <fmt/format.h>

#include "client/client_errors.h"
#include "client/odb.h"
#include "shell/commands/classes/backup_file.h"
#include "shell/commands/index/index_names.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace fs = std::filesystem;

cmd_restore::cmd_restore(shell& env)
    : cmd(env, "restore", "Restores database from a backup source.", {&file_, &do_not_restore_types_, &binary_},
          connected_any),
      file_(0, {"--file", "-f"}, "reads objects from specified file", argument_base::any, argument_base::emptystr{},
            argument_base::path_completion),
      do_not_restore_types_(1, {"--do_not_restore_types", "-t"}, "assumes all types exist in database",
                            argument_base::any, argument_base::emptystr{}),
      binary_(2, {"--binary", "-b"},
              "the backup holds binary records rather than text (an XML header line, then a JSON array)",
              argument_base::any, argument_base::emptystr{})
{
}

bool cmd_restore::run(std::istream&, std::ostream& shell_out, std::istream& in, std::ostream&, const argv& args)
{
    reading_ = false;
    changing_ = false;
    try {
        const trel::odb::restore_report report = restore(in, args);
        if (stop_asked()) {
            // The interrupt came once the restore had begun to change the
            // database, which it then carried through.
            shell_out << "Restore completed: the interrupt came while the backup was being stored, and every class, "
                         "object and name of it was restored."
                      << std::endl;
            env().interrupt_outrun();
        }
        tell(shell_out, report);
    } catch (const unusable_backup_value& failure) {
        env().error_line(std::string("Restore failed: ") + failure.what());
    } catch (const trel::exception_restore_incomplete& failure) {
        // The database changed: what() says how far, and how to go on.
        env().error_line(std::string("Restore failed: ") + failure.what() + ".");
    } catch (const trel::exception_backup_other_form& failure) {
        env().error_line(
                         fmt::format("Restore failed: {}; nothing was restored. Restore it {}.", failure.what(),
                                     failure.records() ? "with -b (--binary)" : "without -b (--binary)"));
    } catch (const std::exception& failure) {
        if (dynamic_cast<const trel::exception_backup_interrupted*>(&failure) || stop_asked()) {
            env().error_line("Restore interrupted; nothing was restored.");
        } else if (dynamic_cast<const trel::exception_restore_refused*>(&failure)) {
            // The library names why and where; the database is as it was.
            // A device answers any position (/dev/zero), and the bytes read
            // ahead make it negative: such a place names no byte.
            const std::string why = std::regex_replace(failure.what(), std::regex(" at byte -[0-9]+"), "");
            env().error_line(fmt::format("Restore failed: {}; nothing was restored.", why));
        } else {
            // A failure before the restore began to change the database (a
            // lost connection while the backup was checked) left it as it
            // was.
            std::string why = failure_text(failure);
            if (!why.empty() && why.back() == '.')
                why.pop_back();
            env().error_line(reading_ && !changing_ ? fmt::format("Restore failed: {}; nothing was restored.", why)
                                                    : fmt::format("Restore failed: {}.", why));
        }
    }
    env().state().clear_server_objects();
    return true;
}

void cmd_restore::tell(std::ostream& out, const trel::odb::restore_report& report)
{
    if (report.held > 0)
        out << fmt::format("Restore completed an earlier restore of this backup: the database held its {} objects "
                           "already; {} object names were set.",
                           report.held, report.names_set)
            << std::endl;
    if (report.source_indices.empty())
        return;
    // The source's indices (made by hand, or by the server for a query
    // that compared the field), as the lines that make them again.
    const bool one = report.source_indices.size() == 1;
    out << fmt::format("The backup's database had {} field {}, which a restore does not make; to make {}:",
                       report.source_indices.size(), one ? "index" : "indices", one ? "it" : "them")
        << std::endl;
    for (const trel::odb::source_index& index : report.source_indices)
        out << "  create index " << printable_name(listed_index_name(index.cls, index.field))
            << (index.kind == "btree" ? std::string() : " --index_type=" + printable_name(index.kind)) << std::endl;
}

bool cmd_restore::stop_asked() const { return env().interrupted() || env().quitting(); }

trel::odb::restore_report cmd_restore::restore(std::istream& in, const argv& args)
{
    trel::odb* db = env().state().db();
    if (!db)
        throw std::runtime_error("not connected");
    trel::odb::restore_options options;
    if (binary_.defined(args))
        options.bits |= trel::odb::restore_options::record_form;
    if (do_not_restore_types_.defined(args))
        options.bits |= trel::odb::restore_options::keep_classes;
    options.interrupted = [this] { return stop_asked(); };
    // What the line says when the shell, told to end, does not wait for the
    // restore to end: before it changes the database, nothing changed.
    env().if_cut("Restore interrupted; nothing was restored.");
    // Once the restore changes the database, an interrupt waits for it to
    // end whole; a second one ends the shell, and the restore's failure
    // then says what is left.
    options.changing = [this](bool under_way) {
        if (!under_way) {
            env().if_cut("Restore failed: the shell ended after the backup's objects were restored (its classes "
                         "defined, its names set), before the restore was done; the same restore run again "
                         "completes it.");
            return;
        }
        changing_ = true;
        env().if_cut("Restore failed: the shell ended while the backup was being stored; the database may have "
                     "the backup's classes defined, and all of its objects or none (the server may still be storing "
                     "them), and its object names may not be set; the same restore run again completes it.");
        env().hold_waits("The restore is storing the backup and will end whole; a second ^C ends the shell "
                             "at once (the same restore run again then completes it).\n");
    };
    if (file_.defined(args) && file_(args)->empty())
        throw unusable_backup_value("--file is empty: name the backup file to read.");
    if (!file_.defined(args)) {
        reading_ = true;
        return db->restore_database(in, options);
    }
    const std::string path = *file_(args);
    if (!fs::exists(path))
        throw std::runtime_error(fmt::format("Path {} does not exist", path));
    if (!fs::is_regular_file(path))
        throw std::runtime_error(fmt::format("Path {} is not a regular file", path));
    std::ifstream file(path, std::ios_base::in | std::ios_base::binary);
    if (!file.is_open())
        throw std::runtime_error(fmt::format("Cannot open {}: {}", path, std::strerror(errno)));
    reading_ = true;
    return db->restore_database(file, options);
}

} // namespace orvane_admin
