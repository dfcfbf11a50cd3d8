/*
 * Request for a listing of indices. The filter travels as plain text and is not interpreted here;
 * the handler that execute reaches applies it.
 */
#include "protocol/indices/CmdListIndices.h"

namespace trel {

cls<CmdListIndices> CmdListIndices::kmv_class{"trel::CmdListIndices"};

void CmdListIndices::kmv_class_init(cls<CmdListIndices>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdListIndices::_filter, "_filter");
}

CmdListIndices::CmdListIndices() = default;
CmdListIndices::CmdListIndices(const ref<DBSession>& session, const std::string& filter)
    : CmdSessionBase(session), _filter(filter)
{
}
CmdListIndices::~CmdListIndices() = default;

// With no handler registered for this class, as in a client, the call does nothing.
void CmdListIndices::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdListIndices::needs() const { return session_needs::database; }

const std::string& CmdListIndices::filter() const { return _filter; }

} // namespace trel
