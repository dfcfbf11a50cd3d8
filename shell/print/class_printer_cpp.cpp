/*
 * Turns class descriptions into C++ class definitions and collects the headers those definitions
 * need. For each class print changes the namespace if necessary, gathers the text in a buffer and
 * asks type_name for the type of each member. Headers met on the way go into includes_, so
 * print_includes has the full list only after the last class is printed. defines and
 * defines_shared have to come earlier: the first drops include lines, the second makes print add a
 * guard. open_ and indent_ carry the namespace state from print_begin through print to print_end.
 */
#include "shell/print/class_printer_cpp.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_class.h"
#include "shell/print/type_id_parts.h"
#include "shell/printable_name.h"

namespace orvane_admin {

namespace {

constexpr std::string_view string_id = "trel::string";
constexpr std::string_view wstring_id = "trel::wstring";
constexpr std::string_view time_point_id = "trel::time_point";

// The cpp_primitives by their type ids, in the order they are tested (a prefix
// test: the first that begins the id decides). An 8-bit member stored as
// unsigned (a char or an unsigned char of the program that stored it) is
// read as unsigned: a plain char would turn 255 into -1.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> cpp_primitives{{
    {"trel::bool", "bool"},
    {"trel::uint8", "unsigned char"},
    {"trel::sint8", "signed char"},
    {"trel::wchar", "wchar_t"},
    {"trel::sint16", "short"},
    {"trel::uint16", "unsigned short"},
    {"trel::sint32", "int"},
    {"trel::uint32", "unsigned int"},
    {"trel::sint64", "long"},
    {"trel::uint64", "unsigned long"},
    {"trel::float", "float"},
    {"trel::double", "double"},
    {"trel::ldouble", "long double"},
}};

bool begins_with(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

// The classes of the library that a stored class may name, by class id,
// with the C++ type the library declares them as (in trel/rfx.h).
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> library_classes{{
    {"trel::object_id", "trel::obj_id"},
}};

// The words a C++ name may not be ("cls" is the descriptor member of every
// generated class).
constexpr std::string_view keywords[] = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default",
    "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false",
    "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
    "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
    "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
    "wchar_t", "while", "xor", "xor_eq", "final", "override", "import", "module", "cls",
};

// The text as a C++ name: every character that cannot be in one becomes
// '_', a leading digit or a reserved word gets a '_' of its own.
std::string identifier(const std::string& text)
{
    std::string name;
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
    // An empty text ends up as "_", so the result is never empty; cpp_name relies on that. "2nd"
    // gives "_2nd", and "class" gives "class_" below. Different texts can meet in one name ("a-b"
    // and "a b" both give "a_b"), which print checks for members.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())))
        name.insert(name.begin(), '_');
    if (std::find(std::begin(keywords), std::end(keywords), name) != std::end(keywords))
        name += '_';
    return name;
}

// The text as the body of a C++ string literal that holds it byte for byte.
std::string literal(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte above 0x7f would be negative and pass the "< 0x20" test; as
        // unsigned it is copied unchanged. A line feed followed by "1" becomes "\0121", which
        // reads back as those two characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            (out += '\\') += c;
        else if (u < 0x20 || u == 0x7f)
            // Octal, three digits: no following digit can extend it.
            out += fmt::format("\\{:03o}", u);
        else
            out += c;
    }
    return out;
}

// The components of a class id, split at the "::" outside template brackets.
std::vector<std::string> components(const std::string& id)
{
    std::vector<std::string> parts;
    std::string rest = id;
    // Takes components off the end and puts each in front of those already found, so the result
    // keeps the order of the id. Each round shortens the rest by at least the separator, which
    // ends the loop.
    for (;;) {
        const std::string q = class_names::qualifier(rest);
        // An empty qualifier alone does not mean that the id is used up: "::Item" has one too, and
        // still yields an empty first component. The second test tells the two apart.
        if (q.empty() && class_names::last_component(rest) == rest) {
            parts.insert(parts.begin(), rest);
            return parts;
        }
        parts.insert(parts.begin(), class_names::last_component(rest));
        rest = q;
    }
}

} // namespace

std::optional<std::string> class_printer_cpp::library_type(const std::string& class_id)
{
    for (const auto& [id, type] : library_classes)
        if (class_id == id)
            return std::string(type);
    return std::nullopt;
}

// The library table is searched with the untouched id, before any character is replaced. Otherwise
// "app::my-shop::Item" gives "app::my_shop::Item", while "List<app::Item>" is a single component
// and gives "List_app__Item_".
std::string class_printer_cpp::cpp_name(const std::string& class_id)
{
    if (const auto type = library_type(class_id))
        return *type;
    std::string name;
    for (const std::string& part : components(class_id))
        name += (name.empty() ? "" : "::") + identifier(part);
    return name;
}

// names_ is declared before given_ in the class and so is initialized first: it copies the
// namespace before given_ moves it away.
class_printer_cpp::class_printer_cpp(bool namespace_from_class_id, std::string namespace_name)
    : names_(namespace_from_class_id, namespace_name), from_class_id_(namespace_from_class_id),
      given_(std::move(namespace_name))
{
    // From type id to C++ name here, from C++ name to header in the next table. type_name reads
    // both with at(), which throws on a missing key, so a name added here needs an entry there as
    // well.
    type_names_ = {
        {std::string(trel::type_desc::typeid_sequence), "std::vector"},
        {std::string(trel::type_desc::typeid_map), "std::map"},
        {std::string(trel::type_desc::typeid_smartref), "trel::ref"},
        {std::string(string_id), "std::string"},
        {std::string(wstring_id), "std::wstring"},
        {std::string(time_point_id), "std::chrono::system_clock::time_point"},
    };
    headers_ = {
        {"std::vector", {standard, "vector"}},
        {"std::map", {standard, "map"}},
        {"std::string", {standard, "string"}},
        {"std::wstring", {standard, "string"}},
        {"std::chrono::system_clock::time_point", {standard, "chrono"}},
        {"trel::ref", {framework, "trel/rfx.h"}},
    };
    // Needed whatever the member types are, since each generated class has a trel::cls descriptor.
    includes_[framework].insert("trel/rfx.h");
}

// Works on the C++ name, not the stored id, so that the namespace is spelled as in the names print
// and type_name write.
std::string class_printer_cpp::get_namespace_name(const trel::type_desc_class* description) const
{
    return names_.namespace_of(cpp_name(description->id().text()));
}

// Closes nothing: a caller with a namespace still open writes its brace first. An empty name
// stands for no namespace and gives neither a line nor an indent.
void class_printer_cpp::enter(std::ostream& out, const std::string& space)
{
    open_ = space;
    indent_ = space.empty() ? "" : "  ";
    if (!space.empty())
        out << fmt::format("namespace {} {{\n", space);
}

void class_printer_cpp::print_begin(std::ostream& out, const trel::type_desc_class* description)
{
    // With the first class's namespace open already, print finds no change for that class. Without
    // a description nothing is opened, and print does it when needed.
    if (description)
        enter(out, get_namespace_name(description));
}

void class_printer_cpp::print_end(std::ostream& out, const trel::type_desc_class*)
{
    // Goes by what is open, not by the description passed in, because print may have moved to
    // another namespace since print_begin.
    if (!open_.empty())
        out << "}\n";
    open_.clear();
    indent_.clear();
}

void class_printer_cpp::print(std::ostream& out, const trel::type_desc_class* description, const trel::srl_id&,
                              const trel::type_desc_mapping&)
{
    if (!description)
        return;
    const std::string stored = description->id().text();
    const std::string id = cpp_name(stored);
    const std::string space = get_namespace_name(description);
    // Member names as C++ names; two that become the same name cannot both be declared.
    std::vector<std::pair<std::string, std::string>> members; // (C++ name, stored name)
    std::set<std::string> taken;
    // All names are checked before anything is written, so a class that is refused leaves the
    // output and the open namespace as they were.
    for (auto m = description->mbr_begin(); m != description->mbr_end(); ++m) {
        const std::string name = identifier((*m)->name().text());
        if (!taken.insert(name).second)
            throw std::runtime_error(fmt::format("Members of class {} have names that make the same C++ name {}",
                                                 printable_name(stored), name));
        members.emplace_back(name, (*m)->name().text());
    }
    // Consecutive classes of one namespace share its block. Going from "app" to no namespace
    // writes the closing brace alone.
    if (space != open_) {
        if (!open_.empty())
            out << "}\n";
        enter(out, space);
        if (!space.empty())
            out << "\n";
    }
    // The name the class is declared under, which its own definition uses;
    // the registered id stays the stored class id.
    const std::string declared = names_.short_name(id);
    // The qualified form, for the init function. With the given namespace "gen", "app::Item" is
    // declared as Item and referred to as gen::Item.
    const std::string self = declared_id(id);
    const std::string& I = indent_;
    // The class is collected here and reaches `out` in one piece, so an exception while types are
    // translated leaves no half-written class there.
    std::ostringstream text;
    // The guard opens after the namespace line and ends before its closing brace, so the braces
    // still balance when the preprocessor skips the class.
    const bool guarded = shared_.contains(stored);
    if (guarded)
        text << fmt::format("#ifndef {0}\n#define {0}\n", guard_name(stored));
    text << I << fmt::format("class {}\n", declared);
    if (description->base_begin() != description->base_end()) {
        text << I << "  : ";
        for (auto b = description->base_begin(); b != description->base_end(); ++b) {
            const std::string base = cpp_name((*b)->type().text());
            // The include keeps the base's full name, which gives the header's path, while the
            // text may name the base by the given namespace.
            includes_[described_class].insert(base);
            text << (b == description->base_begin() ? "" : ", ") << fmt::format("public {}", declared_id(base));
        }
        text << "\n";
    }
    text << I << "{\n";
    text << I << "public:\n";
    // Runs in step with the loop below: members was filled from the same range in the same order,
    // one entry per member.
    auto name = members.begin();
    for (auto m = description->mbr_begin(); m != description->mbr_end(); ++m, ++name) {
        // A fixed-size array is declared as one: "char code[4];".
        std::string type = (*m)->type().text();
        std::string lengths;
        // The outer length comes off first, and C++ writes it first: an array of 2 arrays of 3
        // trel::sint32 gives "int name[2][3];".
        while (const auto array = fixed_array(type)) {
            lengths += fmt::format("[{}]", array->second);
            type = array->first;
        }
        text << I << fmt::format("  {} {}{};\n", type_name(type), name->first, lengths);
    }
    text << "\n";
    text << I << fmt::format("  static inline trel::cls<{}> cls{{\"{}\"}};\n", declared, literal(stored));
    text << I << fmt::format("  static void trel_class_init(trel::cls<{}>& c) {{\n", self);
    for (auto b = description->base_begin(); b != description->base_end(); ++b)
        text << I << fmt::format("    c.base<{}>();\n", declared_id(cpp_name((*b)->type().text())));
    // The two names part here: a member stored as "my-field" is declared as my_field and
    // registered with c.member(&app::Item::my_field, "my-field").
    for (const auto& [member, stored_name] : members)
        text << I << fmt::format("    c.member(&{}::{}, \"{}\");\n", self, member, literal(stored_name));
    text << I << "  }\n";
    text << I << "};\n";
    if (guarded)
        text << "#endif\n";
    out << text.str();
}

// Kept as a C++ name, the form includes_ holds, so that print_includes can compare the two.
void class_printer_cpp::defines(const std::string& class_id) { defined_.insert(cpp_name(class_id)); }

// Kept as the stored id, the form in which print looks it up.
void class_printer_cpp::defines_shared(const std::string& class_id) { shared_.insert(class_id); }

std::string class_printer_cpp::guard_name(const std::string& class_id)
{
    std::string name = "TREL_CLASS_";
    for (const char c : class_id) {
        // An underscore is encoded as well, as "_5f", so that each "_" in this part starts a code
        // and two ids cannot share a macro. "app::Item" gives TREL_CLASS_app_3a_3aItem.
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else
            name += fmt::format("_{:02x}", static_cast<unsigned char>(c));
    }
    return name;
}

std::string class_printer_cpp::declared_id(const std::string& class_id) const
{
    // An id without "::" stays as it is even when a namespace was given. With "gen" given,
    // "app::shop::Item" becomes "gen::Item"; with an empty one it becomes "Item".
    if (from_class_id_ || class_names::qualifier(class_id).empty())
        return class_id;
    const std::string name = class_names::last_component(class_id);
    return given_.empty() ? name : given_ + "::" + name;
}

// Calls itself for the parts of a type, so nested types are translated from the outside in and
// each level notes its own header. Pointers are tested first because most later tests look only at
// how the id begins.
std::string class_printer_cpp::type_name(const std::string& type_id)
{
    // A pointer stays a pointer to the translated type.
    if (const auto target = pointee(type_id))
        return type_name(*target) + "*";
    if (const auto target = owned_pointee(type_id)) {
        includes_[standard].insert("memory");
        return std::string("std::unique_ptr") + lab + type_name(*target) + rab;
    }
    // The fallback for ids that are classes. A library type returns before an include is noted,
    // since trel/rfx.h is in the list from the constructor on; it also escapes being moved into
    // the given namespace.
    const auto described = [&] {
        if (const auto type = library_type(type_id))
            return *type;
        const std::string name = cpp_name(type_id);
        includes_[described_class].insert(name);
        return declared_id(name);
    };
    // Expects one of the keys of type_names_, not a whole type id; anything else makes at() throw.
    const auto container = [&](std::string_view family) {
        const std::string& name = type_names_.at(std::string(family));
        const auto& header = headers_.at(name);
        includes_[header.first].insert(header.second);
        return name;
    };
    if (!begins_with(type_id, "trel"))
        return described();
    // A sequence of trel::sint32 gives std::vector<int>, and a sequence of those gives
    // std::vector<std::vector<int>>. An id that begins this way but yields no argument is named
    // like a class.
    if (begins_with(type_id, trel::type_desc::typeid_sequence)) {
        const std::string name = container(trel::type_desc::typeid_sequence);
        if (const auto item = template_argument(type_id, std::string(trel::type_desc::typeid_sequence)))
            return name + lab + type_name(*item) + rab;
        return described();
    }
    // print has already taken the outer arrays off a member, so this serves arrays inside other
    // types. A container cannot hold a built-in array as its element, hence std::array: 2 arrays
    // of 3 trel::sint32 give std::array<std::array<int, 3>, 2>.
    if (const auto array = fixed_array(type_id)) {
        includes_[standard].insert("array");
        return std::string("std::array") + lab + type_name(array->first) + comma + std::to_string(array->second) +
               rab;
    }
    if (begins_with(type_id, trel::type_desc::typeid_map)) {
        const std::string name = container(trel::type_desc::typeid_map);
        if (const auto kv = template_arguments(type_id, std::string(trel::type_desc::typeid_map)))
            return name + lab + type_name(kv->first) + comma + type_name(kv->second) + rab;
        return described();
    }
    if (begins_with(type_id, trel::type_desc::typeid_smartref)) {
        const std::string name = container(trel::type_desc::typeid_smartref);
        if (const auto target = template_argument(type_id, std::string(trel::type_desc::typeid_smartref)))
            return name + lab + type_name(*target) + rab;
        return described();
    }
    // These are types of the language itself, so no header is noted.
    for (const auto& [primitive, cpp] : cpp_primitives)
        if (begins_with(type_id, primitive))
            return std::string(cpp);
    // The matched prefix is passed on, not the id, because the id may go on after it and would
    // then be no key.
    for (const std::string_view text : {string_id, wstring_id, time_point_id})
        if (begins_with(type_id, text))
            return container(text);
    // "trel::object_id" gets this far and becomes trel::obj_id through the library table.
    return described();
}

void class_printer_cpp::print_includes(std::ostream& out)
{
    out << "#pragma once\n\n";
    // These are C++ names in which identifier has replaced any template brackets, so the plain
    // search for "::" below is enough. A class that refers to itself is listed too and is skipped
    // when the output defines it.
    for (const std::string& name : includes_[described_class]) {
        if (defined_.contains(name))
            continue;
        // Each "::" of the class name a "/" of the header's path.
        std::string path;
        // For "app::shop::Item" the separators are found at 3 and 9, so the pieces start at 0, 5
        // and 11 and the line names app/shop/Item.h.
        for (std::size_t from = 0;;) {
            const std::size_t at = name.find("::", from);
            path.append(name, from, at == std::string::npos ? std::string::npos : at - from);
            if (at == std::string::npos)
                break;
            path += '/';
            from = at + 2;
        }
        out << fmt::format("#include <{}.h>\n", path);
    }
    // The sets keep the lines sorted and single: std::string and std::wstring both note "string",
    // which is written once.
    for (const header_type group : {framework, standard})
        for (const std::string& name : includes_[group])
            out << fmt::format("#include <{}>\n", name);
}

} // namespace orvane_admin
