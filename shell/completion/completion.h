#pragma once
// The pieces of Tab completion that every completer shares: the longest
// common beginning of a set of texts, and the completion of a typed prefix
// over candidate texts (what to append to the prefix, and the candidates
// that fit it).

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace orvane_admin {

// What completion proposes: the text to append to what was typed, and the
// candidates to list.
using completion = std::pair<std::string, std::vector<std::string>>;

inline const std::string empty_string;

// The longest beginning that the texts of [first, last), as `to_text` makes
// them, have in common, ending on a whole UTF-8 character; empty for an
// empty range.
template <class It, class ToText>
std::string common_begin(It first, It last, ToText to_text)
{
    if (first == last)
        return {};
    const std::string head = to_text(*first);
    std::size_t length = head.size();
    for (It it = std::next(first); it != last && length > 0; ++it) {
        const std::string other = to_text(*it);
        std::size_t same = 0;
        while (same < length && same < other.size() && other[same] == head[same])
            ++same;
        length = same;
    }
    // Texts that share only the first bytes of a character share none of
    // it: half a character must not reach the line.
    while (length > 0 && length < head.size() && (static_cast<unsigned char>(head[length]) & 0xC0) == 0x80)
        --length;
    return head.substr(0, length);
}

// The texts of [first, last) that begin with `prefix`, in order, and their
// common beginning less the prefix; nothing when none fits.
template <class It, class ToText>
completion complete(const std::string& prefix, It first, It last, ToText to_text)
{
    std::vector<std::string> kept;
    for (It it = first; it != last; ++it) {
        std::string text = to_text(*it);
        if (text.compare(0, prefix.size(), prefix) == 0)
            kept.push_back(std::move(text));
    }
    if (kept.empty())
        return {empty_string, {}};
    const auto same = [](const std::string& s) { return s; };
    std::string common = common_begin(kept.begin(), kept.end(), same);
    return {common.substr(prefix.size()), std::move(kept)};
}

// complete() over texts as they are.
inline completion complete(const std::string& prefix, const std::vector<std::string>& texts)
{
    return complete(prefix, texts.begin(), texts.end(), [](const std::string& s) { return s; });
}

} // namespace orvane_admin
