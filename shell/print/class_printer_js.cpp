/*
 * Turns class descriptions into the text of a JavaScript module. print writes a class statement,
 * its export line and, through print_kmv_init, the trel.class call in which type_name translates
 * the member types. Class names come from binding, which also collects in required_ the classes
 * the text uses but the output does not define. print_includes makes require lines of that set, so
 * it is complete only once the classes are printed. A class named by defines but not printed yet
 * is written as a string by class_value.
 */
#include "shell/print/class_printer_js.h"

#include <array>
#include <cctype>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_class.h"
#include "shell/print/type_id_parts.h"
#include "shell/printable_name.h"
#include "srl/json/json_text.h"

namespace orvane_admin {

namespace {

// type_name matches these by prefix and takes the first match. No key here begins with another
// one, so their order does not matter; a new entry has to keep that.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> js_primitives{{
    {"trel::bool", "trel.bool"},
    {"trel::uint8", "trel.char"},
    {"trel::sint8", "trel.int8"},
    {"trel::wchar", "trel.wchar"},
    {"trel::sint16", "trel.int16"},
    {"trel::uint16", "trel.uint16"},
    {"trel::sint32", "trel.int32"},
    {"trel::uint32", "trel.uint32"},
    {"trel::sint64", "trel.int64_t"},
    {"trel::uint64", "trel.uint64_t"},
    {"trel::float", "trel.float"},
    {"trel::double", "trel.double"},
    {"trel::ldouble", "trel.ldouble"},
    {"trel::string", "trel.string"},
    {"trel::wstring", "trel.string"},
    {"trel::time_point", "trel.time_point"},
}};

// A JSON string literal, which is a JavaScript one too; a slash needs no
// escape there (every slash of JSON text stands in its own "\/").
std::string quoted(const std::string& text)
{
    std::string escaped = trel::json_text::escaped(text);
    // The search goes on at the slash just kept, not before it. A backslash and a slash in the
    // data arrive as \\\/ and become \\/, where a search from further back would take the second
    // backslash for the slash's escape and break the literal.
    for (auto at = escaped.find("\\/"); at != std::string::npos; at = escaped.find("\\/", at))
        escaped.erase(at, 1);
    return '"' + escaped + '"';
}

// Words a class of a module may not be named by (strict mode, as class
// bodies are), and the names the module itself uses.
bool reserved(const std::string& name)
{
    static const std::set<std::string> words{
        "arguments", "await",      "break",     "case",     "catch",    "class",   "const",      "continue",
        "debugger",  "default",    "delete",    "do",       "else",     "enum",    "eval",       "export",
        "extends",   "false",      "finally",   "for",      "function", "if",      "implements", "import",
        "in",        "instanceof", "interface", "let",      "new",      "null",    "package",    "private",
        "protected", "public",     "return",    "static",   "super",    "switch",  "this",       "throw",
        "true",      "try",        "typeof",    "var",      "void",     "while",   "with",       "yield",
        "trel",      "exports",    "require",   "module"};
    return words.contains(name);
}

// Class names are identifiers; any other character becomes '_'.
std::string declared_name(const std::string& text)
{
    // One '_' replaces one char, so app::Person gives app__Person. Different texts can end up
    // alike (a-b and a_b both give a_b); for classes, binding tells them apart.
    std::string out = text;
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$')
            c = '_';
    // An identifier may not begin with a digit or be empty: 3d gives _3d, an empty text gives _.
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out.front())))
        out.insert(out.begin(), '_');
    return out;
}

// A member field's name; a class may not have a field named constructor.
std::string field_name(const std::string& member)
{
    const std::string name = declared_name(member);
    return name == "constructor" ? name + "_" : name;
}

// The module of a class: its id with each "::" a "/".
std::string module_of(const std::string& class_id)
{
    std::string path;
    for (std::size_t from = 0;;) {
        const std::size_t at = class_id.find("::", from);
        // With no further "::" the rest of the id is copied, so an id without any comes back as it
        // is.
        path.append(class_id, from, at == std::string::npos ? std::string::npos : at - from);
        if (at == std::string::npos)
            return path;
        path += '/';
        from = at + 2;
    }
}

// The name a module exports its class under when it holds that class alone.
std::string export_name(const std::string& class_id)
{
    // print_includes asks a module for this name and binding tries it first, so a class printed
    // alone is exported under the name its users ask for. app::class gives class_.
    const std::string name = declared_name(class_names::last_component(class_id));
    return reserved(name) ? name + "_" : name;
}

} // namespace

class_printer_js::class_printer_js(bool namespace_from_class_id, std::string namespace_name)
    : names_(namespace_from_class_id, std::move(namespace_name))
{
    type_names_ = {
        {std::string(trel::type_desc::typeid_sequence), "trel.array"},
        {std::string(trel::type_desc::typeid_map), "trel.map"},
        {std::string(trel::type_desc::typeid_smartref), "trel.ref"},
    };
}

std::string class_printer_js::get_namespace_name(const trel::type_desc_class* description) const
{
    return names_.namespace_of(description->id().text());
}

void class_printer_js::enter(std::ostream& out, const std::string& space)
{
    open_ = space;
    if (!space.empty()) {
        out << fmt::format("// namespace {} {{\n", printable_name(space));
        indent_ = "  ";
    }
}

void class_printer_js::print_begin(std::ostream& out, const trel::type_desc_class* description)
{
    if (description)
        enter(out, get_namespace_name(description));
}

void class_printer_js::print_end(std::ostream& out, const trel::type_desc_class*)
{
    if (!open_.empty())
        out << "// }\n";
    open_.clear();
}

void class_printer_js::print_includes(std::ostream& out)
{
    out << "const trel = require(\"trel\");\n";
    for (const std::string& id : required_) {
        // at finds each id, because binding gives a class its name before it adds the class to
        // required_.
        const std::string name = bindings_.at(id);
        // If another class already took the exported name, the line renames it: const { Person:
        // hr__Person } = require("hr/Person").
        const std::string exported = export_name(id);
        out << fmt::format("const {{ {} }} = require({});\n", exported == name ? name : exported + ": " + name,
                           quoted(module_of(id)));
    }
    out << "\n";
}

void class_printer_js::defines(const std::string& class_id)
{
    // This insert comes first, since binding requires a class that is not in defined_. The erase
    // covers a class referred to before this call, which keeps the name it got then.
    defined_.insert(class_id);
    required_.erase(class_id);
    binding(class_id);
}

std::string class_printer_js::binding(const std::string& class_id)
{
    if (const auto found = bindings_.find(class_id); found != bindings_.end())
        return found->second;
    std::string name = export_name(class_id);
    // With Person taken by app::Person, hr::Person becomes hr__Person, and hr__Person_2 if that is
    // taken too. The loop tests reserved words as well, as an id without "::" can be one: the id
    // class, with class_ taken, becomes class_2.
    if (taken_.contains(name)) {
        name = declared_name(class_id);
        for (int n = 2; taken_.contains(name) || reserved(name); ++n)
            name = fmt::format("{}_{}", declared_name(class_id), n);
    }
    taken_.insert(name);
    bindings_.emplace(class_id, name);
    if (!defined_.contains(class_id))
        required_.insert(class_id);
    return name;
}

std::string class_printer_js::class_value(const std::string& class_id)
{
    // A class statement further down is not yet initialised when this text runs, and naming the
    // class there would throw in JavaScript; a string can stand before it.
    if (!class_names::is_identifier(class_id) || (defined_.contains(class_id) && !printed_.contains(class_id)))
        return quoted(class_id);
    return binding(class_id);
}

// The base goes through binding rather than class_value, as extends needs the class itself and not
// a string. A base in the same output therefore has to be printed before the classes derived from
// it.
void class_printer_js::print(std::ostream& out, const trel::type_desc_class* description, const trel::srl_id&,
                             const trel::type_desc_mapping&)
{
    if (!description)
        return;
    const std::string space = get_namespace_name(description);
    if (space != open_) {
        if (!open_.empty())
            out << "// }\n";
        enter(out, space);
        if (!space.empty())
            out << "\n";
    }
    const std::string& id = description->id().text();
    defines(id);
    const std::string name = binding(id);
    // Marked before the description is written, so that a class whose members refer to itself is
    // named there directly; its class statement stands above that call.
    printed_.insert(id);
    std::ostringstream text;
    text << indent_ << fmt::format("class {} ", name);
    // A class extends one class: the first base.
    if (description->base_begin() != description->base_end())
        text << "extends " << binding((*description->base_begin())->type().text()) << " ";
    text << "{\n";
    indent_ = "  ";
    for (auto m = description->mbr_begin(); m != description->mbr_end(); ++m)
        text << indent_ << fmt::format("{};\n", field_name((*m)->name().text()));
    // A derived class calls its base's constructor, or no object of it can
    // be made.
    text << indent_ << (description->base_begin() != description->base_end() ? "constructor() { super(); }\n"
                                                                              : "constructor() {}\n");
    // The export line and the start of the trel.class call stand at the margin. print_kmv_init
    // sets two spaces again, and the next class statement starts with them.
    indent_.clear();
    text << indent_ << "};\n";
    text << fmt::format("exports.{}={};\n", name, name);
    text << "\n";
    print_kmv_init(text, description);
    out << text.str();
}

// A class Person with base Being and a string member gives trel.class(Person, [Being],
// [{"name":trel.string},]); spread over lines. Without bases the second argument is left out, not
// written as an empty list. Unlike extends, the list holds every base.
void class_printer_js::print_kmv_init(std::ostream& out, const trel::type_desc_class* description)
{
    out << indent_ << fmt::format("trel.class({}, ", class_value(description->id().text()));
    if (description->base_begin() != description->base_end()) {
        out << indent_ << "[";
        for (auto b = description->base_begin(); b != description->base_end(); ++b)
            out << (b == description->base_begin() ? "" : ", ") << class_value((*b)->type().text());
        out << "], ";
    }
    out << "[\n";
    indent_ = "  ";
    for (auto m = description->mbr_begin(); m != description->mbr_end(); ++m)
        out << indent_
            << fmt::format("  {{{}:{}}},\n", quoted((*m)->name().text()), type_name((*m)->type().text()));
    out << indent_ << "]);";
}

// Containers are translated from the outside in: a sequence of maps from trel::string to
// trel::sint32 gives trel.array(trel.map(trel.string, trel.int32)). A class met on the way goes
// through class_value, which can add it to required_.
std::string class_printer_js::type_name(const std::string& type_id)
{
    if (!type_id.starts_with("trel"))
        return class_value(type_id);
    const auto one = [&](std::string_view family) -> std::string {
        const auto item = template_argument(type_id, std::string(family));
        if (!item)
            return quoted(type_id);
        return type_names_.at(std::string(family)) + lab + type_name(*item) + rab;
    };
    if (type_id.starts_with(trel::type_desc::typeid_sequence))
        return one(trel::type_desc::typeid_sequence);
    // JavaScript has no arrays of fixed length: an array of the items.
    if (const auto array = fixed_array(type_id))
        return type_names_.at(std::string(trel::type_desc::typeid_sequence)) + lab + type_name(array->first) + rab;
    if (type_id.starts_with(trel::type_desc::typeid_map)) {
        const auto kv = template_arguments(type_id, std::string(trel::type_desc::typeid_map));
        if (!kv)
            return quoted(type_id);
        return type_names_.at(std::string(trel::type_desc::typeid_map)) + lab + type_name(kv->first) + comma +
               type_name(kv->second) + rab;
    }
    if (type_id.starts_with(trel::type_desc::typeid_smartref))
        return one(trel::type_desc::typeid_smartref);
    // Tried after the containers, because a prefix match would take any id that merely begins with
    // a primitive's.
    for (const auto& [primitive, js] : js_primitives)
        if (type_id.starts_with(primitive))
            return std::string(js);
    return quoted(type_id);
}

} // namespace orvane_admin
