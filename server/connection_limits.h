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
    // once (one whose request is being run does not count); at the limit
    // the one whose connection has waited for its peer the longest gives
    // way to a newcomer, once it has waited for the grace.
    std::size_t sessions_without_login = SessionTable::default_limit_without_login;
    std::chrono::milliseconds sessions_without_login_grace = SessionTable::default_grace;
    // How long a session that logged in may be taken up again once its
    // connection ended, in seconds.
    std::uint32_t detached_session_seconds = SessionTable::default_detached_seconds;
    // A connection that has not logged in this long after it was accepted
    // is closed, and its session with it; zero: no limit.
    std::chrono::milliseconds login_time = std::chrono::seconds(default_login_seconds);
    // The most connections served at once; zero: default_max_connections().
    // At the cap, a connection that has not logged in gives way to a
    // newcomer: the one that has waited for its peer the longest, idle, slow
    // or with a request half received (never one whose request is being
    // run), is told so and closed; when none can, the newcomer is answered
    // with a failure reply (exception_server_full) and closed.
    std::size_t max_connections = 0;

    // Refused logins from one peer address are answered at most one per
    // spacing, each after those before it; one that would wait longer than
    // the longest wait is not answered (its connection is closed). A login
    // that succeeds never waits. Zero spacing: no wait.
    std::chrono::milliseconds refused_login_spacing{200};
    std::chrono::milliseconds refused_login_longest_wait = std::chrono::seconds(5);

    // The most ids of a selection a session keeps for its client to fetch:
    // a larger selection is refused (a client pages through a larger class
    // with a limit and an offset). The ids go when the session's connection
    // ends.
    std::uint64_t max_unfetched = default_max_unfetched;
    // The most records a connection looks up ahead for the next batch of a
    // selection while its client reads the last one (one batch at most); a
    // batch with more is looked up when it is asked for. Zero: nothing is
    // looked up ahead.
    std::uint64_t ahead_records = default_ahead_records;

    static constexpr std::uint64_t default_max_unfetched = 1'000'000;
    static constexpr std::uint64_t default_ahead_records = 100'000;
    static constexpr int default_login_seconds = 10;
    // Half the process's limit of open descriptors (at least 16): each
    // connection takes one, and the other half is left to the databases'
    // files and the logs.
    static std::size_t default_max_connections();
    // max_connections, or the default when it is zero.
    std::size_t connection_cap() const { return max_connections ? max_connections : default_max_connections(); }
};

} // namespace trel
