#pragma once
// Slows the guessing of passwords: refused logins from one peer address are
// answered at most one per spacing, each after the ones before it, however
// many connections the peer uses. A login that succeeds never waits. A
// refusal that would wait longer than the longest wait is not answered at
// all: its connection is closed.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace trel {

class refused_logins {
public:
    using clock = std::chrono::steady_clock;

    refused_logins(std::chrono::milliseconds spacing, std::chrono::milliseconds longest_wait);

    // How long to wait before answering a refused login from the address;
    // none when the refusal is not to be answered. Zero spacing: no wait.
    std::optional<clock::duration> wait(std::uint32_t address);

private:
    const clock::duration _spacing;
    const clock::duration _longest_wait;
    std::mutex _mutex;
    // When each address may next be answered.
    std::unordered_map<std::uint32_t, clock::time_point> _next;
};

} // namespace trel
