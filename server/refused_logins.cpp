/*
 * Gives each refused login from an address the next free turn and returns the delay until then;
 * the waiting itself is left to the caller.
 */
#include "server/refused_logins.h"

#include <algorithm>
#include <iterator>

namespace trel {

namespace {

// Addresses whose turn has passed are forgotten once the table is this big.
constexpr std::size_t kept_addresses = 1024;

} // namespace

refused_logins::refused_logins(std::chrono::milliseconds spacing, std::chrono::milliseconds longest_wait)
    : _spacing(spacing), _longest_wait(longest_wait)
{
}

std::optional<refused_logins::clock::duration> refused_logins::wait(std::uint32_t address)
{
    if (_spacing <= clock::duration::zero())
        return clock::duration::zero();
    const clock::time_point now = clock::now();
    std::lock_guard lock(_mutex);
    if (_next.size() >= kept_addresses)
        std::erase_if(_next, [&](const auto& entry) { return entry.second <= now; });
    clock::time_point& next = _next[address];
    const clock::time_point turn = std::max(next, now);
    // With 1 s spacing and a longest wait of 3 s, five refusals at one instant get 0, 1, 2 and 3
    // s, then none. Returning here leaves `next` unmoved.
    if (turn - now > _longest_wait)
        return std::nullopt;
    next = turn + _spacing;
    return turn - now;
}

} // namespace trel
