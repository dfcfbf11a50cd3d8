/*
 * Defines a request without parameters beyond its CmdSessionBase part, since it asks for the whole
 * catalogue.
 */
#include "protocol/classes/CmdGetClassDesc.h"

namespace trel {

cls<CmdGetClassDesc> CmdGetClassDesc::kmv_class{"trel::CmdGetClassDesc"};

void CmdGetClassDesc::kmv_class_init(cls<CmdGetClassDesc>& c)
{
    c.base<CmdSessionBase>();
}

CmdGetClassDesc::CmdGetClassDesc() = default;
CmdGetClassDesc::CmdGetClassDesc(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdGetClassDesc::~CmdGetClassDesc() = default;

void CmdGetClassDesc::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
// The catalogue belongs to a database, so the session has to meet the database requirement.
session_needs CmdGetClassDesc::needs() const { return session_needs::database; }

} // namespace trel
