#pragma once
// Writes a property named by its key. The server carries out only the
// database and server forms; a request of this class itself is answered
// with exception_not_yet_implemented. The request owns the value, which
// travels by its own class.

#include <memory>

#include "catalogue/db_property.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdSetProperty : public CmdSessionBase {
public:
    static cls<CmdSetProperty> kmv_class; // "trel::CmdSetProperty"
    static void kmv_class_init(cls<CmdSetProperty>& c);

    // Key 0, no value.
    CmdSetProperty();
    // Takes the value over.
    CmdSetProperty(const ref<DBSession>& session, db_property_key key, std::unique_ptr<db_property> value);
    ~CmdSetProperty() override;

    void execute(const DBConnectionIf& connection) override;

    db_property_key property_key() const { return _key; }
    // The value, still held; null when there is none.
    const db_property* property_value() const { return _value.get(); }

private:
    // Reflected, in the order in which they travel.
    db_property_key _key;
    std::unique_ptr<db_property> _value;
};

} // namespace trel
