/*
 * Registers a request that adds nothing to CmdSessionBase: it names no objects, and the session is
 * the only thing it is built from.
 */
#include "protocol/objects/CmdTxCommit.h"

namespace trel {

cls<CmdTxCommit> CmdTxCommit::kmv_class{"trel::CmdTxCommit"};

void CmdTxCommit::kmv_class_init(cls<CmdTxCommit>& c)
{
    c.base<CmdSessionBase>();
}

CmdTxCommit::CmdTxCommit() = default;
CmdTxCommit::CmdTxCommit(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdTxCommit::~CmdTxCommit() = default;

void CmdTxCommit::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
