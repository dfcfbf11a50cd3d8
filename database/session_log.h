#pragma once
// The session of a request as its log lines name it: a reference that
// carries the session's id through the model it is recorded in.

#include "rfx/objects/ref.h"
#include "server/types/DBSession.h"

namespace trel {

inline ref<DBSession> logged_session(DBSession& session)
{
    ref<DBSession> r(&session);
    r.set_model(session.model());
    return r;
}

} // namespace trel
