/*
 * Adds a list of ids to the fetch request of CmdRequestObjectBase, with execute passing this
 * class's own descriptor.
 */
#include "protocol/objects/CmdRequestObject.h"

namespace trel {

cls<CmdRequestObject> CmdRequestObject::kmv_class{"trel::CmdRequestObject"};

void CmdRequestObject::kmv_class_init(cls<CmdRequestObject>& c)
{
    c.base<CmdRequestObjectBase>();
    c.member(&CmdRequestObject::_obj_ids, "obj_ids");
}

CmdRequestObject::CmdRequestObject() = default;
// Leaves _obj_infos empty, so infos() gives nothing for a request built from a bare id.
CmdRequestObject::CmdRequestObject(const ref<DBSession>& session, const obj_id& id, fetch_options options)
    : CmdRequestObjectBase(session, options), _obj_ids{id}
{
}
CmdRequestObject::~CmdRequestObject() = default;

void CmdRequestObject::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
