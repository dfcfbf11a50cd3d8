/*
 * Describes to the reflection layer the reply that carries the name map, so that a default-built
 * reply on the receiving side starts empty and gets its map through the registered member.
 */
#include "protocol/objects/ResponseObjectNames.h"

namespace trel {

cls<ResponseObjectNames> ResponseObjectNames::kmv_class{"trel::ResponseObjectNames"};

void ResponseObjectNames::kmv_class_init(cls<ResponseObjectNames>& c)
{
    c.base<ResponseSuccess>();
    // The reflected name is "objects", without the underscore of the field.
    c.member(&ResponseObjectNames::_objects, "objects");
}

ResponseObjectNames::ResponseObjectNames() = default;
ResponseObjectNames::ResponseObjectNames(const ref<DBSession>& session, std::map<object_name, obj_id> names)
    : ResponseSuccess(session), _objects(std::move(names))
{
}
ResponseObjectNames::~ResponseObjectNames() = default;

const std::map<object_name, obj_id>& ResponseObjectNames::objects() const { return _objects; }

} // namespace trel
