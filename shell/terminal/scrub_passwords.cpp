#include "shell/terminal/scrub_passwords.h"

#include <algorithm>
#include <vector>

namespace orvane_admin {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// For each position whether it separates tokens: white space outside quotes
// and not escaped, read with the tokenizer's states.
std::vector<bool> separators(const std::string& line)
{
    std::vector<bool> result(line.size(), false);
    char quote = 0; // the open quote character, 0 outside quotes
    bool escaped = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (is_blank(c)) {
            result[i] = true;
        }
    }
    return result;
}

} // namespace

std::string scrub_passwords(const std::string& line)
{
    std::string copy = line;
    const std::vector<bool> ends = separators(line);
    std::size_t from = 0;
    while (from < copy.size()) {
        // The earliest prefix from here on; masked values hold only '*', so
        // no prefix is found inside one.
        std::size_t found = std::string::npos;
        std::size_t length = 0;
        for (const auto& prefix : password_prefixes) {
            const std::size_t at = copy.find(prefix, from);
            if (at < found) {
                found = at;
                length = prefix.size();
            }
        }
        if (found == std::string::npos)
            break;
        std::size_t end = found + length;
        while (end < copy.size() && !ends[end])
            copy[end++] = '*';
        from = std::max(end, found + length);
    }
    // A password option written without '=' and its value as the next
    // token ("-p secret"): that token is masked too, unless it is an option.
    std::size_t at = 0;
    while (at < copy.size()) {
        while (at < copy.size() && ends[at])
            ++at;
        std::size_t end = at;
        while (end < copy.size() && !ends[end])
            ++end;
        const std::string_view token = std::string_view(line).substr(at, end - at);
        const bool bare_option =
            std::any_of(password_prefixes.begin(), password_prefixes.end(),
                        [&](std::string_view prefix) { return token == prefix.substr(0, prefix.size() - 1); });
        at = end;
        if (!bare_option)
            continue;
        std::size_t value = end;
        while (value < copy.size() && ends[value])
            ++value;
        if (value < copy.size() && line[value] == '-')
            continue;
        for (; value < copy.size() && !ends[value]; ++value)
            copy[value] = '*';
        at = value;
    }
    return copy;
}

} // namespace orvane_admin
