/*
 * Defines a request made of the session part and one database name, sent through execute_with
 * under its own class descriptor.
 */
#include "protocol/admin/CmdDropDatabase.h"

namespace trel {

cls<CmdDropDatabase> CmdDropDatabase::kmv_class{"trel::CmdDropDatabase"};

void CmdDropDatabase::kmv_class_init(cls<CmdDropDatabase>& c)
{
    c.base<CmdSessionBase>();
    // The database to drop is the one named here, which need not be the session's own.
    c.member(&CmdDropDatabase::_objectmodelid, "_objectmodelid");
}

CmdDropDatabase::CmdDropDatabase() = default;
CmdDropDatabase::CmdDropDatabase(const ref<DBSession>& session, const database_name& objectmodelid)
    : CmdSessionBase(session), _objectmodelid(objectmodelid)
{
}
CmdDropDatabase::~CmdDropDatabase() = default;

void CmdDropDatabase::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
// Declares that the request calls for admin standing.
session_needs CmdDropDatabase::needs() const { return session_needs::admin; }

const database_name& CmdDropDatabase::database() const { return _objectmodelid; }

} // namespace trel
