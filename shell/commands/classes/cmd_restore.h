#pragma once
// "restore": stores the objects of a backup in the connected database, read
// from the file "--file" names or from the command input, in the text form
// or with "--binary" the binary one; the backup's classes are defined on
// the server first unless "--do_not_restore_types" is given. All or
// nothing: a backup cut short, failing a check or naming objects neither in
// it nor in the database, a database that holds other objects under its
// ids, a backup of the other form, and ^C while it is read each print one
// ERROR line and leave the database as it was; an empty file name prints
// one ERROR line; any other failure prints "ERROR: Restore failed." and its
// cause. A ^C once the database is being changed lets the restore end
// whole and says so; a second one ends the shell, and the ERROR line says
// what may be left, which the same restore run again completes (it then
// says that it completed an earlier one). A restore makes no index: one of
// a backup that lists the source's field indices prints them, as the lines
// that make them.

#include <string>

#include "client/odb.h"
#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_restore : public cmd {
public:
    explicit cmd_restore(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    trel::odb::restore_report restore(std::istream& in, const argv& args);
    // What the restore did besides storing the backup: completing an
    // earlier one, and the field indices the source had.
    static void tell(std::ostream& out, const trel::odb::restore_report& report);
    // ^C or an end signal came.
    bool stop_asked() const;

    optional_argument<std::string, mandatory_value> file_;
    optional_argument<std::string, mandatory_value> do_not_restore_types_;
    optional_argument<std::string, mandatory_value> binary_;
    // The running restore has begun to read the backup; has begun to
    // change the database.
    bool reading_ = false;
    bool changing_ = false;
};

} // namespace orvane_admin
