/*
 * Request for the names of stored objects. It has no parameters, so beyond its class just the
 * members reflected by CmdSessionBase travel, and the handler reached by execute makes the reply.
 */
#include "protocol/objects/CmdListObjectNames.h"

namespace trel {

cls<CmdListObjectNames> CmdListObjectNames::kmv_class{"trel::CmdListObjectNames"};

void CmdListObjectNames::kmv_class_init(cls<CmdListObjectNames>& c) { c.base<CmdSessionBase>(); }

CmdListObjectNames::CmdListObjectNames() = default;
CmdListObjectNames::CmdListObjectNames(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdListObjectNames::~CmdListObjectNames() = default;

void CmdListObjectNames::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdListObjectNames::needs() const { return session_needs::database; }

} // namespace trel
