/*
 * Holds the key and the owned value that the property-writing requests share, and reflects both
 * for the classes derived from it.
 */
#include "protocol/admin/CmdSetProperty.h"

#include <utility>

namespace trel {

cls<CmdSetProperty> CmdSetProperty::kmv_class{"trel::CmdSetProperty"};

void CmdSetProperty::kmv_class_init(cls<CmdSetProperty>& c)
{
    c.base<CmdSessionBase>();
    // The key is registered before the value; this order is the order of travel.
    c.member(&CmdSetProperty::_key, "_key");
    c.member(&CmdSetProperty::_value, "_value");
}

CmdSetProperty::CmdSetProperty() = default;
CmdSetProperty::CmdSetProperty(const ref<DBSession>& session, db_property_key key, std::unique_ptr<db_property> value)
    : CmdSessionBase(session), _key(key), _value(std::move(value))
{
}
CmdSetProperty::~CmdSetProperty() = default;

void CmdSetProperty::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
