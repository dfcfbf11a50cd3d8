#pragma once
// The JavaScript class printer: per class a JavaScript class with its member
// fields and a constructor (which calls the base's in a derived class), an
// export line, and a call of the class
// function of the module "trel" that describes its bases and members with
// their translated types. Ids that are not plain identifiers are written
// as string literals wherever the text uses an id as a value, the class and
// its export take the id's last component, "extends" names the first base
// only, and namespaces appear as comments: the module always parses.
//
// It also loads: a class the text uses as a value (the base it extends, an
// identifier id in a description) is either defined above in the same
// output or required, with the include lines, from the module of its own,
// named by its id with "::" made "/" (app::Person: require("app/Person")),
// as print class -l=js -i writes each class alone. A class defined further
// down (classes that refer to each other) is named by a string there.
// Names that would clash (two classes with the same last component, a
// reserved word) are made unique.

#include <map>
#include <set>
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
    void defines(const std::string& class_id) override;
    // The description call of one class.
    void print_kmv_init(std::ostream& out, const trel::type_desc_class* description);

    std::string get_namespace_name(const trel::type_desc_class* description) const;
    std::string type_name(const std::string& type_id);

private:
    void enter(std::ostream& out, const std::string& space);
    // The name a class goes by in this module, made once per class.
    std::string binding(const std::string& class_id);
    // A class used as a value: its name when it is defined above or
    // required, a string when it is defined further down.
    std::string class_value(const std::string& class_id);

    std::map<std::string, std::string> type_names_;
    class_names names_;
    std::string open_;
    // Keeps its value from one class to the next, as the text's layout has it.
    std::string indent_;
    std::map<std::string, std::string> bindings_;
    std::set<std::string> taken_;
    std::set<std::string> defined_;
    std::set<std::string> printed_;
    std::set<std::string> required_;
};

} // namespace orvane_admin
