#pragma once
// The session of a request as its log lines name it: a reference that
// carries the session's id through the model it is recorded in.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogEntrySession.h"
#include "rfx/objects/ref.h"
#include "server/types/DBSession.h"

namespace trel {

inline ref<DBSession> logged_session(DBSession& session)
{
    ref<DBSession> r(&session);
    r.set_model(session.model());
    return r;
}

// A peer address (network byte order) as dotted text.
inline std::string peer_text(std::uint32_t address)
{
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string("?");
}

} // namespace trel
