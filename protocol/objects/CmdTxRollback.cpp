/*
 * Registers a request that reflects CmdSessionBase alone, so a member added to the class would
 * also have to be listed in kmv_class_init to travel.
 */
#include "protocol/objects/CmdTxRollback.h"

namespace trel {

cls<CmdTxRollback> CmdTxRollback::kmv_class{"trel::CmdTxRollback"};

void CmdTxRollback::kmv_class_init(cls<CmdTxRollback>& c)
{
    c.base<CmdSessionBase>();
}

CmdTxRollback::CmdTxRollback() = default;
CmdTxRollback::CmdTxRollback(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdTxRollback::~CmdTxRollback() = default;

void CmdTxRollback::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
