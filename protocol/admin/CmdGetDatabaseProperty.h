#pragma once
// Reads a property of the session's database: key 1, its statistics.

#include "protocol/admin/CmdGetProperty.h"

namespace trel {

class CmdGetDatabaseProperty : public CmdGetProperty {
public:
    static cls<CmdGetDatabaseProperty> kmv_class; // "trel::CmdGetDatabaseProperty"
    static void kmv_class_init(cls<CmdGetDatabaseProperty>& c);

    CmdGetDatabaseProperty();
    CmdGetDatabaseProperty(const ref<DBSession>& session, db_property_key key);
    ~CmdGetDatabaseProperty() override;

    void execute(const DBConnectionIf& connection) override;
    // A logged-in session connected to a database that its user may use now.
    session_needs needs() const override;
};

} // namespace trel
