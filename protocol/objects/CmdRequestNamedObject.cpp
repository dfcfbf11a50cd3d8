/*
 * Adds a name to the fetch request of CmdRequestObjectBase, which supplies the options, enter,
 * exit and needs; only execute is overridden here, to pass this class's descriptor.
 */
#include "protocol/objects/CmdRequestNamedObject.h"

namespace trel {

cls<CmdRequestNamedObject> CmdRequestNamedObject::kmv_class{"trel::CmdRequestNamedObject"};

void CmdRequestNamedObject::kmv_class_init(cls<CmdRequestNamedObject>& c)
{
    // Through this base the session part and the options belong to the request as well.
    c.base<CmdRequestObjectBase>();
    c.member(&CmdRequestNamedObject::_objectname, "objectname");
}

CmdRequestNamedObject::CmdRequestNamedObject() = default;
CmdRequestNamedObject::CmdRequestNamedObject(const ref<DBSession>& session, const object_name& name)
    : CmdRequestObjectBase(session, fetch_options()), _objectname(name)
{
}
CmdRequestNamedObject::~CmdRequestNamedObject() = default;

void CmdRequestNamedObject::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

const object_name& CmdRequestNamedObject::name() const { return _objectname; }

} // namespace trel
