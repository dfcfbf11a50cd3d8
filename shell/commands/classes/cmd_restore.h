#pragma once
// "restore": stores the objects of a backup in the connected database, read
// from the file "--file" names or from the command input, in the text form
// or with "--binary" the binary one; the backup's classes are defined on
// the server first unless "--do_not_restore_types" is given. All or
// nothing: a backup cut short, failing a check or naming objects neither in
// it nor in the database, a database that holds its objects already, and
// ^C each print one ERROR line and leave the database as it was; an empty
// file name prints one ERROR line; any other failure prints "ERROR: Restore
// failed." and its cause.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_restore : public cmd {
public:
    explicit cmd_restore(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    void restore(std::istream& in, const argv& args);
    // ^C or an end signal came.
    bool stop_asked() const;

    optional_argument<std::string, mandatory_value> file_;
    optional_argument<std::string, mandatory_value> do_not_restore_types_;
    optional_argument<std::string, mandatory_value> binary_;
};

} // namespace orvane_admin
