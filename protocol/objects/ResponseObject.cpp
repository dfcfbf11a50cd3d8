/*
 * Adds the id that was asked for to the list of delivered ids in ResponseObjectBase. Receiving
 * leaves the records with the model, and object() then looks the asked one up there.
 */
#include "protocol/objects/ResponseObject.h"

#include <utility>

#include "rfx/objects/object_model.h"

namespace trel {

cls<ResponseObject> ResponseObject::kmv_class{"trel::ResponseObject"};

void ResponseObject::kmv_class_init(cls<ResponseObject>& c)
{
    c.base<ResponseObjectBase>();
    c.member(&ResponseObject::_objectid, "_objectid");
}

ResponseObject::ResponseObject() = default;
ResponseObject::ResponseObject(const ref<DBSession>& session, std::vector<obj_id>&& ids, obj_id asked)
    : ResponseObjectBase(session, std::move(ids)), _objectid(asked)
{
}
ResponseObject::~ResponseObject() = default;

void ResponseObject::post_recv(object_model& model, std::istream& in) { post_recv_p(model, in, true); }

// Call it after post_recv, with the same model; before that the lookup sees only what the model
// already held.
obj_ref ResponseObject::object(object_model& model) const { return model.find(_objectid); }

} // namespace trel
