#pragma once
// Reads a property named by its key. The server carries out only the
// database and server forms; a request of this class itself is answered
// with exception_not_yet_implemented.

#include "catalogue/db_property.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdGetProperty : public CmdSessionBase {
public:
    static cls<CmdGetProperty> kmv_class; // "trel::CmdGetProperty"
    static void kmv_class_init(cls<CmdGetProperty>& c);

    // Key 0.
    CmdGetProperty();
    CmdGetProperty(const ref<DBSession>& session, db_property_key key);
    ~CmdGetProperty() override;

    void execute(const DBConnectionIf& connection) override;

    db_property_key property_key() const { return _key; }

private:
    // Reflected.
    db_property_key _key;
};

} // namespace trel
