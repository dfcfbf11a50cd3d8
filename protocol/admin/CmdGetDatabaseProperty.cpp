/*
 * Gives CmdGetProperty a form of its own for databases: the key stays in the base, while the
 * descriptor and needs() are replaced here.
 */
#include "protocol/admin/CmdGetDatabaseProperty.h"

#include <utility>

namespace trel {

cls<CmdGetDatabaseProperty> CmdGetDatabaseProperty::kmv_class{"trel::CmdGetDatabaseProperty"};

// Names CmdGetProperty as the base, so _key is reflected there and is not registered again.
void CmdGetDatabaseProperty::kmv_class_init(cls<CmdGetDatabaseProperty>& c) { c.base<CmdGetProperty>(); }

CmdGetDatabaseProperty::CmdGetDatabaseProperty() = default;
CmdGetDatabaseProperty::CmdGetDatabaseProperty(const ref<DBSession>& session, db_property_key key) : CmdGetProperty(session, key) {}
CmdGetDatabaseProperty::~CmdGetDatabaseProperty() = default;

void CmdGetDatabaseProperty::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

session_needs CmdGetDatabaseProperty::needs() const { return session_needs::database; }

} // namespace trel
