#include "shell/print/class_printer_cpp.h"

#include <array>
#include <ostream>
#include <sstream>
#include <string_view>
#include <utility>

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
// test: the first that begins the id decides).
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> cpp_primitives{{
    {"trel::bool", "bool"},
    {"trel::uint8", "char"},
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

} // namespace

class_printer_cpp::class_printer_cpp(bool namespace_from_class_id, std::string namespace_name)
    : names_(namespace_from_class_id, namespace_name), from_class_id_(namespace_from_class_id),
      given_(std::move(namespace_name))
{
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
    includes_[framework].insert("trel/rfx.h");
}

std::string class_printer_cpp::get_namespace_name(const trel::type_desc_class* description) const
{
    return names_.namespace_of(printable_name(description->id().text()));
}

void class_printer_cpp::enter(std::ostream& out, const std::string& space)
{
    open_ = space;
    indent_ = space.empty() ? "" : "  ";
    if (!space.empty())
        out << fmt::format("namespace {} {{\n", space);
}

void class_printer_cpp::print_begin(std::ostream& out, const trel::type_desc_class* description)
{
    if (description)
        enter(out, get_namespace_name(description));
}

void class_printer_cpp::print_end(std::ostream& out, const trel::type_desc_class*)
{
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
    const std::string id = printable_name(description->id().text());
    const std::string space = get_namespace_name(description);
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
    const std::string self = declared_id(id);
    const std::string& I = indent_;
    std::ostringstream text;
    text << I << fmt::format("class {}\n", declared);
    if (description->base_begin() != description->base_end()) {
        text << I << "  : ";
        for (auto b = description->base_begin(); b != description->base_end(); ++b) {
            const std::string base = printable_name((*b)->type().text());
            includes_[described_class].insert(base);
            text << (b == description->base_begin() ? "" : ", ") << fmt::format("public {}", declared_id(base));
        }
        text << "\n";
    }
    text << I << "{\n";
    text << I << "public:\n";
    for (auto m = description->mbr_begin(); m != description->mbr_end(); ++m) {
        // A fixed-size array is declared as one: "char code[4];".
        std::string type = printable_name((*m)->type().text());
        std::string lengths;
        while (const auto array = fixed_array(type)) {
            lengths += fmt::format("[{}]", array->second);
            type = array->first;
        }
        text << I << fmt::format("  {} {}{};\n", type_name(type), printable_name((*m)->name().text()), lengths);
    }
    text << "\n";
    text << I << fmt::format("  static inline trel::cls<{}> cls{{\"{}\"}};\n", declared, id);
    text << I << fmt::format("  static void trel_class_init(trel::cls<{}>& c) {{\n", self);
    for (auto b = description->base_begin(); b != description->base_end(); ++b)
        text << I << fmt::format("    c.base<{}>();\n", declared_id(printable_name((*b)->type().text())));
    for (auto m = description->mbr_begin(); m != description->mbr_end(); ++m)
        text << I << fmt::format("    c.member(&{}::{}, \"{}\");\n", self, printable_name((*m)->name().text()),
                                 printable_name((*m)->name().text()));
    text << I << "  }\n";
    text << I << "};\n";
    out << text.str();
}

void class_printer_cpp::defines(const std::string& class_id) { defined_.insert(printable_name(class_id)); }

std::string class_printer_cpp::declared_id(const std::string& class_id) const
{
    if (from_class_id_ || class_names::qualifier(class_id).empty())
        return class_id;
    const std::string name = class_names::last_component(class_id);
    return given_.empty() ? name : given_ + "::" + name;
}

std::string class_printer_cpp::type_name(const std::string& type_id)
{
    // A pointer stays a pointer to the translated type.
    if (const auto target = pointee(type_id))
        return type_name(*target) + "*";
    const auto described = [&] {
        includes_[described_class].insert(type_id);
        return declared_id(type_id);
    };
    const auto container = [&](std::string_view family) {
        const std::string& name = type_names_.at(std::string(family));
        const auto& header = headers_.at(name);
        includes_[header.first].insert(header.second);
        return name;
    };
    if (!begins_with(type_id, "trel"))
        return described();
    if (begins_with(type_id, trel::type_desc::typeid_sequence)) {
        const std::string name = container(trel::type_desc::typeid_sequence);
        if (const auto item = template_argument(type_id, std::string(trel::type_desc::typeid_sequence)))
            return name + lab + type_name(*item) + rab;
        return described();
    }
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
    for (const auto& [primitive, cpp] : cpp_primitives)
        if (begins_with(type_id, primitive))
            return std::string(cpp);
    for (const std::string_view text : {string_id, wstring_id, time_point_id})
        if (begins_with(type_id, text))
            return container(text);
    return described();
}

void class_printer_cpp::print_includes(std::ostream& out)
{
    out << "#pragma once\n\n";
    for (const std::string& name : includes_[described_class]) {
        if (defined_.contains(name))
            continue;
        // Each "::" of the class name a "/" of the header's path.
        std::string path;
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
    for (const header_type group : {framework, standard})
        for (const std::string& name : includes_[group])
            out << fmt::format("#include <{}>\n", name);
}

} // namespace orvane_admin
