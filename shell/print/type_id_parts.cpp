/*
 * Takes type ids apart by text alone, without looking up any type. template_argument strips a
 * known prefix and its brackets, and template_arguments and the array and owning-pointer helpers
 * build on it. named_classes applies them recursively until only class names are left. A shape
 * that does not match is answered with nullopt, not an error.
 */
#include "shell/print/type_id_parts.h"

#include <string_view>

#include "rfx/types/type_desc.h"

namespace orvane_admin {

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<std::string> template_argument(const std::string& type_id, const std::string& prefix)
{
    const std::string open = prefix + "<";
    // For "trel::sequence<int>" and prefix "trel::sequence", open has 15 characters and the id 19,
    // so 3 are taken from position 15: "int". Empty brackets match too and give an empty text.
    if (type_id.size() < open.size() + 1 || type_id.compare(0, open.size(), open) != 0 || type_id.back() != '>')
        return std::nullopt;
    return type_id.substr(open.size(), type_id.size() - open.size() - 1);
}

std::optional<std::pair<std::string, std::string>> template_arguments(const std::string& type_id,
                                                                      const std::string& prefix)
{
    const auto inside = template_argument(type_id, prefix);
    if (!inside)
        return std::nullopt;
    // Only a comma at depth 0 splits. In "trel::map<A, B>, C" the first comma is at depth 1 and
    // skipped, so the parts are "trel::map<A, B>" and "C".
    int depth = 0;
    for (std::string::size_type i = 0; i < inside->size(); ++i) {
        const char c = (*inside)[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == ',' && depth == 0)
            return std::make_pair(trimmed(inside->substr(0, i)), trimmed(inside->substr(i + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> pointee(const std::string& type_id)
{
    // Removes one star only: "X**" gives "X*", and named_classes takes off the rest by calling
    // itself.
    if (type_id.size() < 2 || type_id.back() != '*')
        return std::nullopt;
    return type_id.substr(0, type_id.size() - 1);
}

std::optional<std::string> owned_pointee(const std::string& type_id)
{
    const auto target = template_argument(type_id, "std::unique_ptr");
    if (!target || trimmed(*target).empty())
        return std::nullopt;
    return trimmed(*target);
}

std::optional<std::pair<std::string, std::uint64_t>> fixed_array(const std::string& type_id)
{
    // Digits only, and at most nine of them, so std::stoull can neither fail to parse nor
    // overflow.
    const auto parts = template_arguments(type_id, std::string(trel::type_desc::typeid_array));
    if (!parts || parts->second.empty() || parts->second.size() > 9 ||
        parts->second.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::make_pair(parts->first, std::stoull(parts->second));
}

std::vector<std::string> named_classes(const std::string& type_id)
{
    if (const auto target = pointee(type_id))
        return named_classes(*target);
    if (const auto target = owned_pointee(type_id))
        return named_classes(*target);
    // Must come after both pointer tests: an owning pointer's id starts with "std" and would be
    // returned whole here.
    if (!type_id.starts_with("trel"))
        return {type_id};
    std::vector<std::string> found;
    const auto add = [&](const std::string& part) {
        for (std::string& id : named_classes(part))
            found.push_back(std::move(id));
    };
    for (const std::string_view family : {trel::type_desc::typeid_sequence, trel::type_desc::typeid_smartref})
        if (const auto item = template_argument(type_id, std::string(family)))
            add(*item);
    if (const auto array = fixed_array(type_id))
        add(array->first);
    // "trel::map<A, trel::sequence<B*>>" gives A from the key and, through the sequence and then
    // the pointer, B from the value. Repeats are kept, so a map from A to A lists it twice.
    if (const auto kv = template_arguments(type_id, std::string(trel::type_desc::typeid_map))) {
        add(kv->first);
        add(kv->second);
    }
    return found;
}

} // namespace orvane_admin
