/*
 * Turns the text of an option into a set in two cuts: first into items, then each item into key
 * and value. The first malformed item throws, so the caller gets the whole set or none of it.
 */
#include "shell/property_options.h"

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "catalogue/option_value.h"
#include "shell/printable_name.h"

namespace orvane_admin {

namespace {

// Parsing cuts at the first character only, while the error message prints the whole text: both
// separators must stay one character long.
const std::string& key_value_separator()
{
    static const std::string text = ":";
    return text;
}

const std::string& item_separator()
{
    static const std::string text = ",";
    return text;
}

// Every piece between separators, empty ones too.
std::vector<std::string> split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(at, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return parts;
        // After a separator at the very end, begin equals the size, and substr yields a last empty
        // piece.
        begin = end + 1;
    }
}

} // namespace

trel::option_set parse_property_text(const std::string& text, const std::string& option_name)
{
    trel::option_set set;
    for (const std::string& item : split(text, item_separator().front())) {
        const std::vector<std::string> parts = split(item, key_value_separator().front());
        // "a" gives one part, "a:b:c" three and ":b" an empty key: all are refused, as is the
        // empty item after "a:b,".
        if (parts.size() != 2 || parts[0].empty() || parts[1].empty())
            throw std::runtime_error(fmt::format("{} takes items <key>{}<value> separated by '{}' (the value <unset> "
                                                 "clears the key), not '{}'",
                                                 option_name, key_value_separator(), item_separator(),
                                                 printable_name(item)));
        if (parts[1] == "<unset>")
            set.add(trel::option(parts[0], std::make_unique<trel::option_value_unset>()));
        else
            set.add(trel::option(parts[0], parts[1]));
    }
    return set;
}

} // namespace orvane_admin
