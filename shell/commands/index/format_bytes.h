#pragma once
// How "list indices" writes sizes: a byte count with its unit, and the class
// ids of a range of type index descriptions.

#include <limits>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "shell/commands/index/index_names.h"
#include "shell/printable_name.h"

namespace trel {

// The count shifted down to its unit and the unit, with nothing between and
// nothing rounded: 1536 gives "1kB". The server reports the all-ones size
// for a file whose size it could not read: that prints "unknown". Counts
// beyond the petabyte step use exabytes.
template <class T>
std::string format_bytes(T count)
{
    static_assert(std::is_unsigned_v<T>, "byte counts are unsigned");
    if (count == std::numeric_limits<T>::max() && std::numeric_limits<T>::digits >= 64)
        return "unknown";
    static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB", "PT", "EB"};
    constexpr int last = sizeof units / sizeof units[0] - 1;
    int step = 0;
    while (step < last && std::numeric_limits<T>::digits > 10 * (step + 1) && count >> (10 * (step + 1)) != 0)
        ++step;
    return fmt::format("{}{}", count >> (10 * step), units[step]);
}

} // namespace trel

namespace orvane_admin {

// The class ids of the descriptions, joined by ", ", a control character
// shown as '?'.
template <class Iterator>
std::string fmt_range(Iterator first, Iterator last)
{
    std::string joined;
    for (Iterator it = first; it != last; ++it) {
        if (!*it)
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += printable_name((*it)->type().text());
    }
    return joined;
}

} // namespace orvane_admin
