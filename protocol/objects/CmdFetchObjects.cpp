/*
 * Request for the next batch of a selection. It adds a class of its own to the wire but no
 * members, and inherits execute from CmdSelectBase.
 */
#include "protocol/objects/CmdFetchObjects.h"

namespace trel {

cls<CmdFetchObjects> CmdFetchObjects::kmv_class{"trel::CmdFetchObjects"};

void CmdFetchObjects::kmv_class_init(cls<CmdFetchObjects>& c)
{
    c.base<CmdSelectBase>();
}

CmdFetchObjects::CmdFetchObjects() = default;
CmdFetchObjects::CmdFetchObjects(const ref<DBSession>& session, const ReturnType& type, fetch_options options)
    : CmdSelectBase(session, type, options)
{
}
CmdFetchObjects::~CmdFetchObjects() = default;


} // namespace trel
