#pragma once
// The database a session is connected to, as the session sees it: it keeps
// the session registered while the session uses it. The database object
// implements it. A session's destructor leaves its database through this
// interface, so the session class, compiled wherever sessions are named,
// never needs the server library to link.

namespace trel {

class DBSession;

class SessionDatabase {
public:
    // Registers the session; registering a registered session changes nothing.
    virtual void alloc_session(DBSession& session) = 0;
    // Releases the client index of the session's client record, when it has
    // one, and unregisters the session.
    virtual void free_session(DBSession& session) = 0;

protected:
    // Never deleted through this interface.
    ~SessionDatabase() = default;
};

} // namespace trel
