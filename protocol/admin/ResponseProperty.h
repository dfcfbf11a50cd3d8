#pragma once
// A property that was read, owned by the reply until value() takes it.

#include <memory>

#include "catalogue/db_property.h"
#include "protocol/ResponseSuccess.h"

namespace trel {

class ResponseProperty : public ResponseSuccess {
public:
    static cls<ResponseProperty> kmv_class; // "trel::ResponseProperty"
    static void kmv_class_init(cls<ResponseProperty>& c);

    // Key 0, no value.
    ResponseProperty();
    // Takes the value over.
    ResponseProperty(const ref<DBSession>& session, db_property_key key, std::unique_ptr<db_property> value);
    ~ResponseProperty() override;

    db_property_key key() const { return _key; }
    // Hands the value over; a second call gives null.
    std::unique_ptr<db_property> value();

private:
    // Reflected, in the order in which they travel.
    db_property_key _key;
    std::unique_ptr<db_property> _value;
};

} // namespace trel
