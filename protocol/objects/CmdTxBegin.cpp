/*
 * Registers a request with no reflected members beyond those of CmdSessionBase, so apart from the
 * session its class is its whole message.
 */
#include "protocol/objects/CmdTxBegin.h"

namespace trel {

cls<CmdTxBegin> CmdTxBegin::kmv_class{"trel::CmdTxBegin"};

void CmdTxBegin::kmv_class_init(cls<CmdTxBegin>& c)
{
    c.base<CmdSessionBase>();
}

CmdTxBegin::CmdTxBegin() = default;
CmdTxBegin::CmdTxBegin(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdTxBegin::~CmdTxBegin() = default;

void CmdTxBegin::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
