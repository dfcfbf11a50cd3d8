/*
 * Holds the key that the property-reading requests share, and reflects it once for the classes
 * derived from it.
 */
#include "protocol/admin/CmdGetProperty.h"

namespace trel {

cls<CmdGetProperty> CmdGetProperty::kmv_class{"trel::CmdGetProperty"};

void CmdGetProperty::kmv_class_init(cls<CmdGetProperty>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdGetProperty::_key, "_key");
}

CmdGetProperty::CmdGetProperty() = default;
CmdGetProperty::CmdGetProperty(const ref<DBSession>& session, db_property_key key) : CmdSessionBase(session), _key(key)
{
}
CmdGetProperty::~CmdGetProperty() = default;

// Derived requests override this so that their own descriptor is passed instead.
void CmdGetProperty::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
