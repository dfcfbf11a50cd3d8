/*
 * Carries the session reference of a request: the constructor copies the client's, and the server
 * later rebinds the same field to its live session.
 */
#include "protocol/CmdSessionBase.h"

namespace trel {

cls<CmdSessionBase> CmdSessionBase::kmv_class{"trel::CmdSessionBase"};

void CmdSessionBase::kmv_class_init(cls<CmdSessionBase>& c)
{
    c.base<Cmd>();
    c.member(&CmdSessionBase::_session, "_session");
}

CmdSessionBase::CmdSessionBase() = default;
CmdSessionBase::CmdSessionBase(const ref<DBSession>& session) : _session(session) {}
CmdSessionBase::~CmdSessionBase() = default;

const ref<DBSession>& CmdSessionBase::session() const { return _session; }

void CmdSessionBase::session(const ref<DBSession>& live)
{
    // ptr_n() supplies the bare pointer, which may be null, so a request whose session was not
    // found is still updated rather than left as read.
    _session.update_ref(obj_ref(&DBSession::kmv_class, live.ptr_n()));
}

} // namespace trel
