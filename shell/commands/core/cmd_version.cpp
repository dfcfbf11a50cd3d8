/*
 * Prints version details of the client or, when connected, hands the printing to
 * print_connected_versions() with a callback for each version object. Both ways use
 * print_object(), which serializes the object, reads it back as a generic instance and lets a
 * formatter chosen by name write it. The text is collected first so that print_with_indent() can
 * shift its lines. A failure becomes an error line, and the shell goes on.
 */
#include "shell/commands/core/cmd_version.h"

#include <memory>
#include <sstream>
#include <typeinfo>

#include <fmt/format.h>

#include "catalogue/db_property.h"
#include "client/odb.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/runtime/internalized_instance.h"
#include "shell/commands/core/connected_version.h"
#include "shell/failure_text.h"
#include "shell/print/format_field_list.h"
#include "shell/print/object_printer.h"
#include "shell/shell.h"
#include "srl/bin/srl_bin.h"

namespace orvane_admin {

cmd_version::cmd_version(shell& env)
    : cmd(env, "version", "Shows version of trel command line utility and (if connected) server.",
          {&verbose_, &output_format}, always),
      verbose_(0, {"--verbose", "-v"}, "print more details", argument_base::any, argument_base::emptystr()),
      output_format(1, {"--format", "-f"}, "output format", std::regex("list|json|xml|simple", std::regex::ECMAScript),
                    [] { return std::string("list"); }),
      program_switch_(1, {"--version"}, "the program's switch", argument_base::any, argument_base::emptystr())
{
    // Repeats the alternatives of the pattern above; a format added to one must be added to the
    // other.
    output_format.closed_values({"list", "json", "xml", "simple"});
    accepts(program_switch_);
}

bool cmd_version::run(std::istream&, std::ostream& shell_out, std::istream&, std::ostream&, const argv& args)
{
    const bool verbose = verbose_.defined(args);
    try {
        trel::odb* db = env().state().db();
        if (db && db->is_connected()) {
            const std::optional<std::string> format = output_format(args);
            print_connected_versions(shell_out, *db, verbose, [&](std::ostream& out, const trel::trel_version& v) {
                print_object(out, &v, format, 2);
            });
        } else {
            // Never connected; it exists only to ask for the client's own version.
            trel::odb offline;
            const std::unique_ptr<trel::trel_version> own = offline.client_version();
            // Without --verbose only the bare version string is printed, and --format plays no
            // part.
            if (!verbose) {
                shell_out << fmt::format("{}\n", own->version);
            } else {
                shell_out << "trel:";
                print_object(shell_out, own.get(), output_format(args), 2);
                shell_out << "\n";
            }
        }
    } catch (const std::exception& failure) {
        env().error_line(failure_text(failure));
    }
    shell_out.flush();
    return true;
}

template <class T>
void print_object(std::ostream& os, const T* object, const std::optional<std::string>& format_name,
                  std::size_t indent)
{
    trel::srl_bin serializer;
    const trel::cls_base& cls = trel::cls_reg::get_cls(typeid(T));
    std::stringstream record;
    serializer.externalize_object(record, cls, object);
    serializer.reset();
    trel::internalized_instance instance;
    serializer.internalize_object(record, instance);
    serializer.reset();
    std::ostringstream text;
    {
        // The inner block destroys the formatter before `text` is read, so anything it writes at
        // its end is included.
        const object_printer::formatter format =
            object_printer::get_formatter(text, format_name ? *format_name : trel::format_field_list::format_name);
        instance.output(*format);
    }
    print_with_indent(os, text.str(), indent);
}

// The template's body is in this source file, so another file can link only to types instantiated
// here.
template void print_object<trel::trel_version>(std::ostream&, const trel::trel_version*,
                                               const std::optional<std::string>&, std::size_t);

void print_with_indent(std::ostream& os, const std::string& text, std::size_t indent)
{
    const std::string blanks(indent, ' ');
    // Blanks follow each newline and the first line gets none: "a\nb" with an indent of 2 gives
    // "a\n  b".
    for (const char c : text) {
        os.put(c);
        if (c == '\n')
            os << blanks;
    }
}

} // namespace orvane_admin
