#pragma once
// Writes a property of the server: key 3, its log switches.

#include "protocol/admin/CmdSetProperty.h"

namespace trel {

class CmdSetServerProperty : public CmdSetProperty {
public:
    static cls<CmdSetServerProperty> kmv_class; // "trel::CmdSetServerProperty"
    static void kmv_class_init(cls<CmdSetServerProperty>& c);

    CmdSetServerProperty();
    CmdSetServerProperty(const ref<DBSession>& session, db_property_key key, std::unique_ptr<db_property> value);
    ~CmdSetServerProperty() override;

    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;
};

} // namespace trel
