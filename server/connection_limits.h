#pragma once
// What a served connection allows its peer. A request may keep the
// connection waiting between requests for as long as it likes, but once its
// first byte has arrived it must arrive whole: its library within a size
// and a time, and neither the library nor the data after it may stall.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "server/SessionTable.h"

namespace trel {

struct connection_limits {
    // The largest request library read, in bytes (the records of a commit
    // that follow it are bounded by the database, not here).
    std::uint64_t request_bytes = std::uint64_t(64) << 20;
    // The time from a request's first byte to the end of its library.
    std::chrono::milliseconds request_time = std::chrono::minutes(2);
    // The longest wait for the next bytes of a request or of its trailing
    // data, and for the peer to take the bytes of a reply.
    std::chrono::milliseconds stall_time = std::chrono::seconds(30);
    // How long a connection taking a session up waits for a request still
    // running in it on the connection it takes it from.
    std::chrono::milliseconds takeover_wait = std::chrono::seconds(10);
    // How many sessions that never logged in one peer address may hold at
    // once.
    std::size_t sessions_without_login = SessionTable::default_limit_without_login;
};

} // namespace trel
