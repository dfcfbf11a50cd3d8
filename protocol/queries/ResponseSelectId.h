#pragma once
// A batch of a selection as ids alone; nothing follows it on the wire.
// Client: result_sequence names the caller's vector of obj_id, which post_recv
// fills with exactly the batch.

#include <vector>

#include "protocol/ResponseSuccess.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class ResponseSelectId : public ResponseSuccess {
public:
    static cls<ResponseSelectId> kmv_class; // "trel::ResponseSelectId"
    static void kmv_class_init(cls<ResponseSelectId>& c);

    // No container named.
    ResponseSelectId();
    ResponseSelectId(const ref<DBSession>& session, const std::vector<obj_id>& batch, unsigned long query_size, unsigned long unfetched);
    ~ResponseSelectId() override;

    const std::vector<obj_id>& selected_objects() const { return _selected_objects; }
    unsigned long last_query_size() const { return _query_size; }
    unsigned long last_query_unfetched() const { return _unfetched; }
    unsigned long size() const { return _selected_objects.size(); }

    // exception_object_not_acceptable_sequence for a container that is not
    // an array; an array of other items is named as nothing, and gets nothing.
    void result_sequence(const obj_ref& container);
    // Swaps the batch into the named vector; reads nothing.
    void post_recv(object_model& model, std::istream& in) override;

private:
    // Reflected, in the order in which they travel.
    std::vector<obj_id> _selected_objects;
    unsigned long _query_size = 0;
    unsigned long _unfetched = 0;

    // Client only.
    std::vector<obj_id>* _container = nullptr;
};

} // namespace trel
