/*
 * Defines a request without parameters: it reflects its CmdSessionBase part and is told apart by
 * the descriptor that execute passes to execute_with.
 */
#include "protocol/admin/CmdServerInfo.h"

namespace trel {

cls<CmdServerInfo> CmdServerInfo::kmv_class{"trel::CmdServerInfo"};

void CmdServerInfo::kmv_class_init(cls<CmdServerInfo>& c)
{
    c.base<CmdSessionBase>();
}

CmdServerInfo::CmdServerInfo() = default;
CmdServerInfo::CmdServerInfo(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdServerInfo::~CmdServerInfo() = default;

void CmdServerInfo::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
