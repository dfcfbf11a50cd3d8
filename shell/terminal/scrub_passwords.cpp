#include "shell/terminal/scrub_passwords.h"

#include <cstddef>
#include <string_view>
#include <utility>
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

// The tokens of the line, as the tokenizer splits it: [begin, end) each.
std::vector<std::pair<std::size_t, std::size_t>> tokens(const std::vector<bool>& separator)
{
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::size_t at = 0;
    while (at < separator.size()) {
        while (at < separator.size() && separator[at])
            ++at;
        const std::size_t begin = at;
        while (at < separator.size() && !separator[at])
            ++at;
        if (at > begin)
            found.emplace_back(begin, at);
    }
    return found;
}

} // namespace

std::string scrub_passwords(const std::string& line)
{
    std::string copy = line;
    const std::vector<std::pair<std::size_t, std::size_t>> words = tokens(separators(line));
    const auto text = [&](std::size_t i) {
        return std::string_view(line).substr(words[i].first, words[i].second - words[i].first);
    };
    const auto mask = [&](std::size_t from, std::size_t to) {
        for (; from < to; ++from)
            copy[from] = '*';
    };
    // A token that begins another option is never a value: "-p -u=ann"
    // asks for the password.
    const auto value_at = [&](std::size_t i) { return i < words.size() && text(i).front() != '-'; };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = text(i);
        for (const std::string_view prefix : password_prefixes) {
            const std::string_view name = prefix.substr(0, prefix.size() - 1);
            if (word.size() > prefix.size() && word.starts_with(prefix)) {
                // "-p=secret"; a quoted value with blanks is one token.
                mask(words[i].first + prefix.size(), words[i].second);
            } else if (word == prefix) {
                // "-p= secret": the value was meant to follow.
                if (value_at(i + 1))
                    mask(words[i + 1].first, words[i + 1].second);
            } else if (word == name && i + 1 < words.size()) {
                // "-p secret", "-p = secret", "-p =secret".
                const std::string_view next = text(i + 1);
                if (next == "=") {
                    if (i + 2 < words.size())
                        mask(words[i + 2].first, words[i + 2].second);
                } else if (next.front() == '=') {
                    mask(words[i + 1].first + 1, words[i + 1].second);
                } else if (value_at(i + 1)) {
                    mask(words[i + 1].first, words[i + 1].second);
                }
            } else {
                continue;
            }
            break;
        }
    }
    return copy;
}

} // namespace orvane_admin
