#pragma once
// Reads a property of the server: key 2, its version texts; key 3, its log
// switches.

#include "protocol/admin/CmdGetProperty.h"

namespace trel {

class CmdGetServerProperty : public CmdGetProperty {
public:
    static cls<CmdGetServerProperty> kmv_class; // "trel::CmdGetServerProperty"
    static void kmv_class_init(cls<CmdGetServerProperty>& c);

    CmdGetServerProperty();
    CmdGetServerProperty(const ref<DBSession>& session, db_property_key key);
    ~CmdGetServerProperty() override;

    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
