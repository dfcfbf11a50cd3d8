#pragma once
// "version": the shell's version number, or with --verbose its whole
// version object in a chosen text format. Prints on the shell's output, so
// a ">" on the line takes nothing.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "shell/argument.h"
#include "shell/cmd.h"

namespace trel {
class trel_version;
}

namespace orvane_admin {

class cmd_version : public cmd {
public:
    explicit cmd_version(shell& env);
    bool run(std::istream& shell_in, std::ostream& shell_out, std::istream& in, std::ostream& out,
             const argv& args) override;

private:
    optional_argument<std::string, mandatory_value> verbose_;
    optional_argument<std::string, mandatory_value> output_format;
    // The program's "--version" switch, which starts its line with
    // "version".
    optional_argument<std::string, mandatory_value> program_switch_;
};

// Writes the object in the named text format (see
// object_printer::get_formatter; no name: "list"), every line after the
// first indented by `indent` blanks. The object goes through its binary
// record and is printed from its description.
template <class T>
void print_object(std::ostream& os, const T* object, const std::optional<std::string>& format_name,
                  std::size_t indent);
extern template void print_object<trel::trel_version>(std::ostream&, const trel::trel_version*,
                                                      const std::optional<std::string>&, std::size_t);

// Writes the text with `indent` blanks after every line feed.
void print_with_indent(std::ostream& os, const std::string& text, std::size_t indent);

} // namespace orvane_admin
