#pragma once
// What "print class" hands the class descriptions to: a printer writes the
// selected classes as plain text, a C++ header or a JavaScript module. The
// command calls print_begin with the first class it prints, print for each
// class (bases before the classes derived from them where a printer needs
// them so), print_end with the last one, and print_includes at most once,
// when the user asks for what the text needs at its top. Before any of
// them it names every class it will print through defines.

#include <iosfwd>
#include <string>

namespace trel {
class type_desc_class;
class srl_id;
struct type_desc_mapping;
} // namespace trel

namespace orvane_admin {

class class_printer {
public:
    virtual ~class_printer() = default;

    virtual void print_begin(std::ostream& out, const trel::type_desc_class* description) = 0;
    virtual void print_end(std::ostream& out, const trel::type_desc_class* description) = 0;
    // One class; the mapping's description set holds the descriptions of
    // the types it uses.
    virtual void print(std::ostream& out, const trel::type_desc_class* description, const trel::srl_id& id,
                       const trel::type_desc_mapping& mapping) = 0;
    virtual void print_includes(std::ostream& out) = 0;
    // A class that this output defines (called for each before the first
    // print): the text needs no header or module of its own for it.
    virtual void defines(const std::string& class_id) { (void)class_id; }
    // A class this output defines that has no text of its own (the
    // database stores nothing of it), so that other outputs define it as
    // well: its definition must be taken once however many are used
    // together. Called after defines().
    virtual void defines_shared(const std::string& class_id) { (void)class_id; }
};

} // namespace orvane_admin
