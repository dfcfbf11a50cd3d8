#pragma once
// Holds the log lines about peers that have not logged in to a few per
// peer address per interval. Whatever such a peer does wrong (a request cut
// off, bytes that are no request, a refused login, a place given up to a
// newcomer) is its own doing, and a flood of it must not flood the log: the
// lines past the allowance are counted, not written, and the next line
// written about that address says how many were held back.
//
// Addresses are kept only while they have something to count; past a bound
// on their number, the others share one allowance.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "rfx/objects/ref.h"

namespace trel {

class DBSession;

class peer_fault_log {
public:
    using clock = std::chrono::steady_clock;

    static constexpr std::size_t default_lines = 3;
    static constexpr std::chrono::seconds default_interval{10};
    static constexpr std::size_t default_addresses = 4096;

    explicit peer_fault_log(std::size_t lines = default_lines, clock::duration interval = default_interval,
                            std::size_t addresses = default_addresses);

    // A line that may be written: how many lines about its address were
    // held back since the last one written, and how many about the
    // addresses past the bound, which share one allowance (a line about one
    // of those counts them as its own).
    struct allowed {
        std::uint64_t held_here = 0;
        std::uint64_t held_elsewhere = 0;
        // What the line adds to say so: nothing, or " (N earlier lines
        // about this address [and M about other addresses] not written)".
        std::string note() const;
    };
    // Whether a line about the address (network byte order) may be written
    // at `now`: none when it is held back (and counted).
    std::optional<allowed> admit(std::uint32_t address, clock::time_point now = clock::now());

    // How many lines were held back so far.
    std::uint64_t held_back() const;

private:
    struct allowance {
        clock::time_point window_start;
        std::size_t written = 0;
        std::uint64_t held_back = 0;
    };

    const std::size_t _lines;
    const clock::duration _interval;
    const std::size_t _addresses;
    mutable std::mutex _mutex;
    std::unordered_map<std::uint32_t, allowance> _by_address;
    // Shared by the addresses past the bound.
    allowance _others;
    std::uint64_t _held_back = 0;
};

// One warning line for a refused login, with the user named and the address
// it came from, so that guessing shows in a log at its default levels;
// within the allowance of lines about the address when one is given.
void log_refused_login(peer_fault_log* allowance, const std::type_info& reporter, const ref<DBSession>& session,
                       const std::string& user, std::uint32_t address);

} // namespace trel
