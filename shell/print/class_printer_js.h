#pragma once
// The JavaScript class printer: per class a JavaScript class with its member
// fields and an empty constructor, an export line, and a call of the class
// function of the module "trel" that describes its bases and members with
// their translated types. Ids that are not plain identifiers are written
// as string literals wherever the text uses an id as a value, the class and
// its export take the id's last component, "extends" names the first base
// only, and namespaces appear as comments: the module always parses.

#include <map>
#include <string>

#include "shell/print/class_names.h"
#include "shell/print/class_printer.h"

namespace orvane_admin {

class class_printer_js : public class_printer {
public:
    static constexpr const char* lab = "(";
    static constexpr const char* rab = ")";
    static constexpr const char* comma = ", ";

    class_printer_js(bool namespace_from_class_id, std::string namespace_name);

    void print_begin(std::ostream& out, const trel::type_desc_class* description) override;
    void print_end(std::ostream& out, const trel::type_desc_class* description) override;
    void print(std::ostream& out, const trel::type_desc_class* description, const trel::srl_id& id,
               const trel::type_desc_mapping& mapping) override;
    void print_includes(std::ostream& out) override;
    // The description call of one class.
    void print_kmv_init(std::ostream& out, const trel::type_desc_class* description);

    std::string get_namespace_name(const trel::type_desc_class* description) const;
    std::string type_name(const std::string& type_id) const;

private:
    void enter(std::ostream& out, const std::string& space);

    std::map<std::string, std::string> type_names_;
    class_names names_;
    std::string open_;
    // Keeps its value from one class to the next, as the text's layout has it.
    std::string indent_;
};

} // namespace orvane_admin
