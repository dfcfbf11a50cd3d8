/*
 * Decides whether a warning about a peer address may be written, and tells with it how many were
 * dropped before. log_refused_login() asks admit() for the address; a granted answer carries the
 * held-back counts, which note() turns into the end of the line. The table by address, the shared
 * allowance and the running total are guarded by one mutex.
 */
#include "server/peer_fault_log.h"

#include <iterator>

#include <fmt/format.h>

#include "database/session_log.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogEntrySession.h"

namespace trel {

peer_fault_log::peer_fault_log(std::size_t lines, clock::duration interval, std::size_t addresses)
    : _lines(lines), _interval(interval), _addresses(addresses)
{
}

std::optional<peer_fault_log::allowed> peer_fault_log::admit(std::uint32_t address, clock::time_point now)
{
    std::lock_guard lock(_mutex);
    auto found = _by_address.find(address);
    if (found == _by_address.end() && _by_address.size() >= _addresses) {
        // Forget the addresses whose window has passed with nothing held
        // back: nothing of them is lost.
        std::erase_if(_by_address, [&](const auto& entry) {
            return entry.second.held_back == 0 && now - entry.second.window_start >= _interval;
        });
    }
    const bool shared = found == _by_address.end() && _by_address.size() >= _addresses;
    allowance& a = shared ? _others : (found != _by_address.end() ? found->second : _by_address[address]);
    // A fresh allowance starts its window at its first line.
    if (a.written == 0 && a.held_back == 0)
        a.window_start = now;
    // With 3 lines per 10 s, lines at 0, 1 and 2 s pass and one at 3 s is held back; a line at 10
    // s opens a new window and reports that 1. Only `written` restarts here: the held count must
    // last until a line reports it.
    if (now - a.window_start >= _interval) {
        a.window_start = now;
        a.written = 0;
    }
    if (a.written >= _lines) {
        ++a.held_back;
        ++_held_back;
        return std::nullopt;
    }
    ++a.written;
    // The lines held back about the addresses past the bound are said by
    // the next line written, whichever address it is about.
    const allowed answer{shared ? 0 : a.held_back, _others.held_back};
    // Reported counts start again from zero, while _held_back keeps the total. For a shared
    // allowance `a` is _others itself.
    a.held_back = 0;
    _others.held_back = 0;
    return answer;
}

std::string peer_fault_log::allowed::note() const
{
    const auto lines = [](std::uint64_t n) { return fmt::format("{} earlier {}", n, n == 1 ? "line" : "lines"); };
    if (held_here != 0 && held_elsewhere != 0)
        return fmt::format(" ({} about this address and {} about other addresses not written)", lines(held_here),
                           held_elsewhere);
    if (held_here != 0)
        return fmt::format(" ({} about this address not written)", lines(held_here));
    if (held_elsewhere != 0)
        return fmt::format(" ({} about other addresses not written)", lines(held_elsewhere));
    return {};
}

std::uint64_t peer_fault_log::held_back() const
{
    std::lock_guard lock(_mutex);
    return _held_back;
}

void log_refused_login(peer_fault_log* allowance, const std::type_info& reporter, const ref<DBSession>& session,
                       const std::string& user, std::uint32_t address)
{
    // Tested before admit(), so that a line the log level drops uses up no allowance.
    if (!Log::warning.active())
        return;
    std::string note;
    if (allowance) {
        const auto allowed = allowance->admit(address);
        if (!allowed)
            return;
        note = allowed->note();
    }
    Log::warning(LogEntrySession(reporter, session,
                                 "Login failed: user '" + LogEntry::quoted(user) + "' from " + peer_text(address) + note));
}

} // namespace trel
