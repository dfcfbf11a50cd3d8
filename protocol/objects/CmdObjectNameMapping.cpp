/*
 * Carries name-to-id pairs as one reflected map after the CmdSessionBase part, whether built from
 * a single pair or a whole map.
 */
#include "protocol/objects/CmdObjectNameMapping.h"

namespace trel {

cls<CmdObjectNameMapping> CmdObjectNameMapping::kmv_class{"trel::CmdObjectNameMapping"};

void CmdObjectNameMapping::kmv_class_init(cls<CmdObjectNameMapping>& c)
{
    c.base<CmdSessionBase>();
    // The key has no leading underscore, unlike the field, so take care when renaming either.
    c.member(&CmdObjectNameMapping::_objects, "objects");
}

CmdObjectNameMapping::CmdObjectNameMapping() = default;
CmdObjectNameMapping::CmdObjectNameMapping(const ref<DBSession>& session, const object_name& name, const obj_id& id)
    : CmdSessionBase(session), _objects{{name, id}}
{
}
// The map is copied, and its keys are unique, so a request holds one id per name.
CmdObjectNameMapping::CmdObjectNameMapping(const ref<DBSession>& session, const std::map<object_name, obj_id>& names)
    : CmdSessionBase(session), _objects(names)
{
}
CmdObjectNameMapping::~CmdObjectNameMapping() = default;

void CmdObjectNameMapping::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdObjectNameMapping::needs() const { return session_needs::database; }

const std::map<object_name, obj_id>& CmdObjectNameMapping::objects() const { return _objects; }

} // namespace trel
