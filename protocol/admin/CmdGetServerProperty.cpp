/*
 * Gives CmdGetProperty a server form that differs from its base in the class descriptor; the key
 * is stored and reflected by the base.
 */
#include "protocol/admin/CmdGetServerProperty.h"

#include <utility>

namespace trel {

cls<CmdGetServerProperty> CmdGetServerProperty::kmv_class{"trel::CmdGetServerProperty"};

void CmdGetServerProperty::kmv_class_init(cls<CmdGetServerProperty>& c) { c.base<CmdGetProperty>(); }

CmdGetServerProperty::CmdGetServerProperty() = default;
CmdGetServerProperty::CmdGetServerProperty(const ref<DBSession>& session, db_property_key key) : CmdGetProperty(session, key) {}
CmdGetServerProperty::~CmdGetServerProperty() = default;

// Here kmv_class is this class's own, hiding the base's.
void CmdGetServerProperty::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
