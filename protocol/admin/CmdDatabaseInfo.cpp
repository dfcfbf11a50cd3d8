/*
 * Defines a request that adds no data of its own to CmdSessionBase; execute passes this class's
 * own descriptor to execute_with, which sets it apart from the other empty requests.
 */
#include "protocol/admin/CmdDatabaseInfo.h"

namespace trel {

cls<CmdDatabaseInfo> CmdDatabaseInfo::kmv_class{"trel::CmdDatabaseInfo"};

void CmdDatabaseInfo::kmv_class_init(cls<CmdDatabaseInfo>& c)
{
    c.base<CmdSessionBase>();
}

CmdDatabaseInfo::CmdDatabaseInfo() = default;
CmdDatabaseInfo::CmdDatabaseInfo(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdDatabaseInfo::~CmdDatabaseInfo() = default;

void CmdDatabaseInfo::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
