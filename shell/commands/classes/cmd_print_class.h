#pragma once
// "print class <pattern>": the descriptions of the connected database's
// classes whose serializer id or class id the pattern (a regular expression,
// anchored at both ends) matches, once per stored version, as plain text, or
// with "--language" as a C++ header or a JavaScript module. The text goes
// out whole or not at all: a failure while it is made prints only the
// ERROR line.

#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace orvane_admin {

class cmd_print_class : public cmd {
public:
    // The indentation unit of the plain printer.
    static constexpr const char* indent_step = "  ";

    explicit cmd_print_class(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    required_argument<std::string, mandatory_value> class_name_;
    optional_argument<std::string, mandatory_value> serializer_id_;
    optional_argument<std::string, mandatory_value> language_;
    optional_argument<std::string, mandatory_value> details_;
    optional_argument<std::string, mandatory_value> cpp_namespace_;
    // Accepted and completed as a path; the output is the same without it.
    optional_argument<std::string, mandatory_value> cpp_separate_files_;
    optional_argument<std::string, mandatory_value> cpp_include_directives_;
};

} // namespace orvane_admin
