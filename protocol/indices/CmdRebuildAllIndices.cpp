/*
 * Request without fields of its own: its class alone tells the server what to do, and execute goes
 * to the handler registered for that class.
 */
#include "protocol/indices/CmdRebuildAllIndices.h"

namespace trel {

cls<CmdRebuildAllIndices> CmdRebuildAllIndices::kmv_class{"trel::CmdRebuildAllIndices"};

void CmdRebuildAllIndices::kmv_class_init(cls<CmdRebuildAllIndices>& c)
{
    // Still needed, so that the members CmdSessionBase reflects belong to this class too.
    c.base<CmdSessionBase>();
}

CmdRebuildAllIndices::CmdRebuildAllIndices() = default;
CmdRebuildAllIndices::CmdRebuildAllIndices(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdRebuildAllIndices::~CmdRebuildAllIndices() = default;

void CmdRebuildAllIndices::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdRebuildAllIndices::needs() const { return session_needs::database; }

} // namespace trel
