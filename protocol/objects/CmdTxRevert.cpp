/*
 * Registers a request with CmdSessionBase as its only reflected part; what sets it apart from the
 * plain base is its class descriptor.
 */
#include "protocol/objects/CmdTxRevert.h"

namespace trel {

cls<CmdTxRevert> CmdTxRevert::kmv_class{"trel::CmdTxRevert"};

void CmdTxRevert::kmv_class_init(cls<CmdTxRevert>& c)
{
    c.base<CmdSessionBase>();
}

CmdTxRevert::CmdTxRevert() = default;
CmdTxRevert::CmdTxRevert(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdTxRevert::~CmdTxRevert() = default;

void CmdTxRevert::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
