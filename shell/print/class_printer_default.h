#pragma once
// The plain class printer: "class <id>:" (with the serializer id when asked),
// then the base classes and the member fields with their type ids, indented
// by two blanks per level. Expanded, a base or a member of a described class
// type shows that class's own bases and members in braces; a class already
// being expanded further up is named but not expanded again, so that a set
// of descriptions that leads back to a class cannot recurse without end.

#include <string>
#include <vector>

#include "shell/print/class_printer.h"

namespace trel {
class type_desc_set;
}

namespace orvane_admin {

class class_printer_default : public class_printer {
public:
    class_printer_default(bool show_serializer_id, bool expand_details)
        : show_serializer_id_(show_serializer_id), expand_details_(expand_details)
    {
    }

    void print_begin(std::ostream&, const trel::type_desc_class*) override {}
    void print_end(std::ostream&, const trel::type_desc_class*) override {}
    void print(std::ostream& out, const trel::type_desc_class* description, const trel::srl_id& id,
               const trel::type_desc_mapping& mapping) override;
    void print_includes(std::ostream&) override {}

    // The bases and members of one description, each line after `prefix`.
    void print_class(std::ostream& out, const std::string& prefix, const trel::type_desc_set& set,
                     const trel::type_desc_class* description, bool expand);

private:
    bool show_serializer_id_;
    bool expand_details_;
    std::string indent_ = "  ";
    // The classes being expanded, outermost first.
    std::vector<const trel::type_desc_class*> path_;
};

} // namespace orvane_admin
