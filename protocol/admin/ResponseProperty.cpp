/*
 * Defines the success reply that carries a property's key together with the value it owns, both
 * reflected after the ResponseSuccess part.
 */
#include "protocol/admin/ResponseProperty.h"

#include <utility>

namespace trel {

cls<ResponseProperty> ResponseProperty::kmv_class{"trel::ResponseProperty"};

void ResponseProperty::kmv_class_init(cls<ResponseProperty>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseProperty::_key, "_key");
    c.member(&ResponseProperty::_value, "_value");
}

ResponseProperty::ResponseProperty() = default;
ResponseProperty::ResponseProperty(const ref<DBSession>& session, db_property_key key,
                                   std::unique_ptr<db_property> value)
    : ResponseSuccess(session), _key(key), _value(std::move(value))
{
}
ResponseProperty::~ResponseProperty() = default;

// Moving out of _value leaves it null while _key is untouched, so key() still answers after the
// value has been taken.
std::unique_ptr<db_property> ResponseProperty::value() { return std::move(_value); }

} // namespace trel
