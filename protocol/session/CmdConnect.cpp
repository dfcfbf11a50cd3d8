/*
 * Carries the name of the database that a session wants to connect to.
 */
#include "protocol/session/CmdConnect.h"

namespace trel {

cls<CmdConnect> CmdConnect::kmv_class{"trel::CmdConnect"};

void CmdConnect::kmv_class_init(cls<CmdConnect>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdConnect::_object_modelid, "_object_modelid");
}

CmdConnect::CmdConnect() = default;
CmdConnect::CmdConnect(const ref<DBSession>& session, const database_name& object_modelid)
    : CmdSessionBase(session), _object_modelid(object_modelid)
{
}
CmdConnect::~CmdConnect() = default;

void CmdConnect::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
// Only a login is required. Asking for a connected database would make the request impossible, as
// this is the one that connects it.
session_needs CmdConnect::needs() const { return session_needs::login; }

const database_name& CmdConnect::database() const { return _object_modelid; }

} // namespace trel
