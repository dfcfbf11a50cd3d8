/*
 * Writes a class description as indented text for reading. print writes the heading and leaves the
 * rest to print_class, which comes back to itself through a local lambda for each base or member
 * type it can expand. path_ is shared by all levels of that recursion and decides where it stops.
 */
#include "shell/print/class_printer_default.h"

#include <algorithm>
#include <ostream>

#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_mapping.h"
#include "rfx/types/type_desc_set.h"
#include "shell/printable_name.h"

namespace orvane_admin {

namespace {

// std::endl also flushes, so each finished line is passed on at once.
void line_break(std::ostream& out) { out << std::endl; }

} // namespace

void class_printer_default::print(std::ostream& out, const trel::type_desc_class* description, const trel::srl_id& id,
                                  const trel::type_desc_mapping& mapping)
{
    if (!description)
        return;
    out << "class " << printable_name(description->id().text());
    if (show_serializer_id_)
        out << " (" << static_cast<std::string>(id) << ")";
    out << ":";
    line_break(out);
    // An exception in an earlier call can leave entries behind, and those classes would then not
    // be expanded.
    path_.clear();
    print_class(out, indent_, mapping._type_desc_set, description, expand_details_);
}

void class_printer_default::print_class(std::ostream& out, const std::string& prefix, const trel::type_desc_set& set,
                                        const trel::type_desc_class* description, bool expand)
{
    if (!description)
        return;
    // Entered before the members are visited, so a class Node with a member of type Node names it
    // without opening it again.
    path_.push_back(description);
    const std::string inner = prefix + indent_;
    // Expands a class found in the set unless it is on the path already.
    const auto expanded = [&](const trel::type_desc_class* found) {
        if (!expand || !found || std::find(path_.begin(), path_.end(), found) != path_.end())
            return;
        out << "{";
        line_break(out);
        // The nested headings line up with the entry they belong to: at the top level entries have
        // four blanks, nested headings four, nested entries six and the closing brace four.
        print_class(out, inner, set, found, true);
        out << inner << "}";
    };
    if (description->base_begin() != description->base_end()) {
        out << prefix << "base classes:";
        line_break(out);
        for (auto b = description->base_begin(); b != description->base_end(); ++b) {
            out << inner << printable_name((*b)->type().text());
            // A type that the set does not describe gives null here and stays a bare name.
            expanded(set.find_class((*b)->type()));
            out << ", ";
            line_break(out);
        }
    }
    if (description->mbr_begin() != description->mbr_end()) {
        out << prefix << "member fields:";
        line_break(out);
        for (auto m = description->mbr_begin(); m != description->mbr_end(); ++m) {
            out << inner << printable_name((*m)->type().text()) << " " << printable_name((*m)->name().text());
            expanded(set.find_class((*m)->type()));
            out << ";";
            line_break(out);
        }
    }
    // Off the path again, the class can be expanded once more when a later member has the same
    // type.
    path_.pop_back();
}

} // namespace orvane_admin
