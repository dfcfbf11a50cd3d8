/*
 * Defines a request that carries neither an old nor a new name, just the CmdSessionBase part, and
 * passes its own descriptor to execute_with.
 */
#include "protocol/admin/CmdRenameDatabase.h"

namespace trel {

cls<CmdRenameDatabase> CmdRenameDatabase::kmv_class{"trel::CmdRenameDatabase"};

void CmdRenameDatabase::kmv_class_init(cls<CmdRenameDatabase>& c)
{
    c.base<CmdSessionBase>();
}

CmdRenameDatabase::CmdRenameDatabase() = default;
CmdRenameDatabase::CmdRenameDatabase(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdRenameDatabase::~CmdRenameDatabase() = default;

void CmdRenameDatabase::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
