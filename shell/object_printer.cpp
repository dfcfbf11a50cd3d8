/*
 * Picks a text format by name and hands it out in a pointer that carries the matching deleter.
 * Names are compared in turn, and JSON takes whatever is left.
 */
#include "shell/object_printer.h"

#include "shell/format_field_list.h"
#include "shell/format_simple.h"
#include "shell/format_xml.h"
#include "srl/json/format_json.h"

namespace orvane_admin {

namespace {

// Final, so deleting it as itself is the whole object.
template <class F>
struct printer_owned final : F {
    using F::F;
};

// The deleter casts back to the type allocated here, so both must name the same F. It captures
// nothing and therefore converts to the plain function pointer in formatter.
template <class F>
object_printer::formatter printer_make(std::ostream& os)
{
    return object_printer::formatter(new printer_owned<F>(os),
                                     [](trel::format_ostream* f) { delete static_cast<printer_owned<F>*>(f); });
}

} // namespace

object_printer::formatter object_printer::get_formatter(std::ostream& os, const std::optional<std::string>& name)
{
    // An optional without a value equals no name, so it passes all three tests.
    if (name == trel::format_simple::format_name)
        return printer_make<trel::format_simple>(os);
    if (name == trel::format_xml::format_name)
        return printer_make<trel::format_xml>(os);
    if (name == trel::format_field_list::format_name)
        return printer_make<trel::format_field_list>(os);
    return printer_make<trel::format_json>(os);
}

} // namespace orvane_admin
