#pragma once
// "backup": the whole connected database, written by the client library as
// text (an XML header, then a JSON array of the objects) or with "--binary"
// in the binary object format. Into the file "--file" names, into a file
// named from a prefix and the local time in the "--directory" given, or, in
// the text form, to the command output. A file is written beside the target
// with mode 0600 and renamed into place once complete (see backup_file);
// an existing file is replaced only with "--overwrite", and survives a
// failed backup; anything else at the target's name (a directory, a link,
// a device, a FIFO, a socket) is refused, also with "--overwrite".
// Directories made on the way have mode 0700. An empty value prints one
// ERROR line and makes nothing; ^C ends the backup with one ERROR line and
// no file; any other failure, a failed write to the command output
// included, prints one line: "ERROR: Backup failed: " and its cause.

#include <ctime>
#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_backup : public cmd {
public:
    explicit cmd_backup(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

    // A redirection of the command's output names a backup file, written
    // as one given with --file is.
    bool private_output() const override { return true; }

private:
    // Target: the file written, once known.
    void backup(std::ostream& out, const argv& args, std::string& target);
    // ^C or an end signal came.
    bool stop_asked() const;

    optional_argument<std::string, mandatory_value> file_;
    optional_argument<std::string, mandatory_value> directory_;
    optional_argument<std::string, mandatory_value> prefix_;
    optional_argument<std::string, mandatory_value> overwrite_;
    optional_argument<std::string, mandatory_value> binary_;
};

// The file name of a backup made at `now` (local time) with the prefix:
// "<prefix>_<YYYYmmdd_HHMMSS>.trel". Refuses an empty prefix and one with
// characters other than letters, digits, '_', '-', '.' and blanks.
std::string backup_file_name(const std::string& prefix, std::time_t now);

} // namespace orvane_admin
