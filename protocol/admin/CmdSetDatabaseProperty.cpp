/*
 * Gives CmdSetProperty a form for databases: key and value live in the base, while the descriptor
 * and the admin requirement are set here.
 */
#include "protocol/admin/CmdSetDatabaseProperty.h"

#include <utility>

namespace trel {

cls<CmdSetDatabaseProperty> CmdSetDatabaseProperty::kmv_class{"trel::CmdSetDatabaseProperty"};

void CmdSetDatabaseProperty::kmv_class_init(cls<CmdSetDatabaseProperty>& c) { c.base<CmdSetProperty>(); }

CmdSetDatabaseProperty::CmdSetDatabaseProperty() = default;
// A unique_ptr cannot be copied, so the value is moved on to the base, which becomes its owner.
CmdSetDatabaseProperty::CmdSetDatabaseProperty(const ref<DBSession>& session, db_property_key key, std::unique_ptr<db_property> value) : CmdSetProperty(session, key, std::move(value)) {}
CmdSetDatabaseProperty::~CmdSetDatabaseProperty() = default;

void CmdSetDatabaseProperty::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
session_needs CmdSetDatabaseProperty::needs() const { return session_needs::admin; }

} // namespace trel
