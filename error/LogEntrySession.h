#pragma once
// An entry about a client session: the line also names the class that
// reports (its qualified C++ name) and the session's object id.
//
// The session class belongs to the server, above this library. Only code that
// has the whole session class makes these entries, so the constructors are
// templates for DBSession alone: they are compiled where they are called, and
// this library never needs the server's definition of a session.

#include <concepts>
#include <string>
#include <typeinfo>

#include "error/LogEntry.h"
#include "rfx/objects/ref.h"

namespace trel {

class DBSession;

class LogEntrySession : public LogEntry {
public:
    // Keeps a copy of the reference (target id, state and object model); the
    // copy is listed with that model as references are. The line shows the
    // session's id.
    template <std::same_as<DBSession> S>
    LogEntrySession(const std::type_info& reporter, const ref<S>& session, const std::string& message)
        : LogEntry(message), _reporter(&reporter), _session(session)
    {
    }
    // A reference to the live session object, without id or object model:
    // the line shows the not-assigned id, or the null id for a null pointer.
    template <std::same_as<DBSession> S>
    LogEntrySession(const std::type_info& reporter, const S* session, const std::string& message)
        : LogEntry(message), _reporter(&reporter), _session(const_cast<S*>(session))
    {
    }
    template <std::same_as<DBSession> S>
    LogEntrySession(const std::type_info& reporter, const S& session, const std::string& message)
        : LogEntrySession(reporter, &session, message)
    {
    }

    const std::type_info& reporter() const { return *_reporter; }
    const ref_base& session() const { return _session; }

    // Category name, "|", time stamp, "|", the reporting class's C++ name,
    // "|", the session id in 16 hexadecimal digits, "|", message; empty for
    // an entry that was never logged.
    std::string to_string() const override;

private:
    const std::type_info* _reporter;
    ref<DBSession> _session;
};

} // namespace trel
