#pragma once
// The reply to a request by id, by name or from a queue: the listed objects'
// records follow it, and "_objectid" names the one that was asked for.

#include "protocol/objects/ResponseObjectBase.h"
#include "rfx/objects/obj_ref.h"

namespace trel {

class ResponseObject : public ResponseObjectBase {
public:
    static cls<ResponseObject> kmv_class; // "trel::ResponseObject"
    static void kmv_class_init(cls<ResponseObject>& c);

    // Null "_objectid".
    ResponseObject();
    ResponseObject(const ref<DBSession>& session, std::vector<obj_id>&& ids, obj_id asked);
    ~ResponseObject() override;

    void post_recv(object_model& model, std::istream& in) override;

    obj_id object_id() const { return _objectid; }
    // The object asked for as the model now holds it; null when it holds none.
    obj_ref object(object_model& model) const;

private:
    // Reflected.
    obj_id _objectid;
};

} // namespace trel
