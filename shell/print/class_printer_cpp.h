#pragma once
// The C++ class printer: a class definition for the reflection framework per
// class (its bases, its members with their types translated from the
// portable type ids, a descriptor member and the init function that
// registers bases and members), and the include lines the translated types
// need. Classes are written inside the namespace their id names (or the
// namespace the user gave: then every class id with "::" the text refers
// to is taken as declared in it), under the id's last component; the printer
// opens and closes namespaces as the printed classes need them. Pointers
// stay pointers (an owning one a std::unique_ptr), and every class a
// printed class uses, bases included, gets an include line of its own
// header (the class id with "::" made "/"), unless the same output defines
// it. Ids and member names that are no C++
// names are declared under C++ names made of them (each character that
// cannot be in one made '_'), and registered under the stored text, written
// as an escaped string literal; a class whose member names collide so is
// refused. An object id member is the library's trel::obj_id. A class that
// every header that uses it defines (one the database stores nothing of) is
// guarded, so that headers used together define it once.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "shell/print/class_names.h"
#include "shell/print/class_printer.h"

namespace orvane_admin {

class class_printer_cpp : public class_printer {
public:
    static constexpr const char* lab = "<";
    static constexpr const char* rab = ">";
    static constexpr const char* comma = ", ";

    // Groups of include lines, written in this order.
    enum header_type { described_class = 0, framework = 1, standard = 2 };

    // `namespace_from_class_id`: each class goes into the namespace its id
    // names; otherwise all go into `namespace_name` (none when empty).
    class_printer_cpp(bool namespace_from_class_id, std::string namespace_name);

    void print_begin(std::ostream& out, const trel::type_desc_class* description) override;
    void print_end(std::ostream& out, const trel::type_desc_class* description) override;
    void print(std::ostream& out, const trel::type_desc_class* description, const trel::srl_id& id,
               const trel::type_desc_mapping& mapping) override;
    void print_includes(std::ostream& out) override;

    // A class defined in the same output: no include line of its header.
    void defines(const std::string& class_id) override;
    // Its definition is wrapped in a guard named after the class id.
    void defines_shared(const std::string& class_id) override;
    // The guard's macro: "TREL_CLASS_" and the class id, each character
    // that cannot be in a name written as '_' and its two hex digits.
    static std::string guard_name(const std::string& class_id);

    std::string get_namespace_name(const trel::type_desc_class* description) const;
    // The C++ type the library declares for a class id of its own (an
    // object id: trel::obj_id); none for other classes.
    static std::optional<std::string> library_type(const std::string& class_id);
    // The C++ name of a class id: the library's type, or each component of
    // the id made a C++ name (characters that cannot be in one become '_').
    // The generated registration keeps the stored id.
    static std::string cpp_name(const std::string& class_id);
    // The C++ type of a type id; notes the headers it needs.
    std::string type_name(const std::string& type_id);

private:
    // How the generated text names a class: by its id, or, when all classes
    // go into the namespace the user gave, an id with "::" by that
    // namespace and its last component (as every header generated with
    // that namespace declares it).
    std::string declared_id(const std::string& class_id) const;
    void enter(std::ostream& out, const std::string& space);

    std::map<std::string, std::string> type_names_;
    std::map<std::string, std::pair<header_type, std::string>> headers_;
    std::map<header_type, std::set<std::string>> includes_;
    std::set<std::string> defined_;
    std::set<std::string> shared_;
    class_names names_;
    bool from_class_id_;
    std::string given_;
    // The namespace open in the output, and the prefix of class lines.
    std::string open_;
    std::string indent_;
};

} // namespace orvane_admin
