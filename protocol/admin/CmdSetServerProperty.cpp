/*
 * Gives CmdSetProperty a form for the server: key and value are kept and reflected by the base,
 * while this class supplies its descriptor and requires admin.
 */
#include "protocol/admin/CmdSetServerProperty.h"

#include <utility>

namespace trel {

cls<CmdSetServerProperty> CmdSetServerProperty::kmv_class{"trel::CmdSetServerProperty"};

void CmdSetServerProperty::kmv_class_init(cls<CmdSetServerProperty>& c) { c.base<CmdSetProperty>(); }

CmdSetServerProperty::CmdSetServerProperty() = default;
// Ownership of the value passes through this constructor into the base's _value.
CmdSetServerProperty::CmdSetServerProperty(const ref<DBSession>& session, db_property_key key, std::unique_ptr<db_property> value) : CmdSetProperty(session, key, std::move(value)) {}
CmdSetServerProperty::~CmdSetServerProperty() = default;

void CmdSetServerProperty::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdSetServerProperty::needs() const { return session_needs::admin; }

} // namespace trel
