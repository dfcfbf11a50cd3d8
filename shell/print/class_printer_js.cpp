#include "shell/print/class_printer_js.h"

#include <array>
#include <cctype>
#include <ostream>
#include <sstream>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_class.h"
#include "shell/print/type_id_parts.h"

namespace orvane_admin {

namespace {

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

// A JSON string literal, which is a JavaScript one too.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (u < 0x20)
            out += fmt::format("\\u{:04x}", u);
        else
            out += c;
    }
    return out + "\"";
}

// An id where the text uses it as a value: as it stands when it is an
// identifier, else as a string.
std::string value_of(const std::string& id) { return class_names::is_identifier(id) ? id : quoted(id); }

// Class names are identifiers; any other character becomes '_'.
std::string declared_name(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$')
            c = '_';
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out.front())))
        out.insert(out.begin(), '_');
    return out;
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
        out << fmt::format("// namespace {} {{\n", space);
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

void class_printer_js::print_includes(std::ostream& out) { out << "const trel = require(\"trel\");\n\n"; }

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
    const std::string name = declared_name(names_.short_name(description->id().text()));
    std::ostringstream text;
    text << indent_ << fmt::format("class {} ", name);
    // A class extends one class: the first base.
    if (description->base_begin() != description->base_end()) {
        const std::string base = class_names::last_component((*description->base_begin())->type().text());
        text << "extends " << (class_names::is_identifier(base) ? base : declared_name(base)) << " ";
    }
    text << "{\n";
    indent_ = "  ";
    for (auto m = description->mbr_begin(); m != description->mbr_end(); ++m)
        text << indent_ << fmt::format("{};\n", declared_name((*m)->name().text()));
    text << indent_ << "constructor() {}\n";
    indent_.clear();
    text << indent_ << "};\n";
    text << fmt::format("exports.{}={};\n", name, name);
    text << "\n";
    print_kmv_init(text, description);
    out << text.str();
}

void class_printer_js::print_kmv_init(std::ostream& out, const trel::type_desc_class* description)
{
    out << indent_ << fmt::format("trel.class({}, ", value_of(description->id().text()));
    if (description->base_begin() != description->base_end()) {
        out << indent_ << "[";
        for (auto b = description->base_begin(); b != description->base_end(); ++b)
            out << (b == description->base_begin() ? "" : ", ") << value_of((*b)->type().text());
        out << "], ";
    }
    out << "[\n";
    indent_ = "  ";
    for (auto m = description->mbr_begin(); m != description->mbr_end(); ++m)
        out << indent_
            << fmt::format("  {{{}:{}}},\n", quoted((*m)->name().text()), type_name((*m)->type().text()));
    out << indent_ << "]);";
}

std::string class_printer_js::type_name(const std::string& type_id) const
{
    if (!type_id.starts_with("trel"))
        return value_of(type_id);
    const auto one = [&](std::string_view family) -> std::string {
        const auto item = template_argument(type_id, std::string(family));
        if (!item)
            return value_of(type_id);
        return type_names_.at(std::string(family)) + lab + type_name(*item) + rab;
    };
    if (type_id.starts_with(trel::type_desc::typeid_sequence))
        return one(trel::type_desc::typeid_sequence);
    if (type_id.starts_with(trel::type_desc::typeid_map)) {
        const auto kv = template_arguments(type_id, std::string(trel::type_desc::typeid_map));
        if (!kv)
            return value_of(type_id);
        return type_names_.at(std::string(trel::type_desc::typeid_map)) + lab + type_name(kv->first) + comma +
               type_name(kv->second) + rab;
    }
    if (type_id.starts_with(trel::type_desc::typeid_smartref))
        return one(trel::type_desc::typeid_smartref);
    for (const auto& [primitive, js] : js_primitives)
        if (type_id.starts_with(primitive))
            return std::string(js);
    return value_of(type_id);
}

} // namespace orvane_admin
