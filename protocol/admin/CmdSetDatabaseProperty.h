#pragma once
// Writes a property of the session's database: keys 4 and 5, the automatic
// creation of field and type indices.

#include "protocol/admin/CmdSetProperty.h"

namespace trel {

class CmdSetDatabaseProperty : public CmdSetProperty {
public:
    static cls<CmdSetDatabaseProperty> kmv_class; // "trel::CmdSetDatabaseProperty"
    static void kmv_class_init(cls<CmdSetDatabaseProperty>& c);

    CmdSetDatabaseProperty();
    CmdSetDatabaseProperty(const ref<DBSession>& session, db_property_key key, std::unique_ptr<db_property> value);
    ~CmdSetDatabaseProperty() override;

    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;
};

} // namespace trel
