#pragma once
// A batch of a selection in object form: the batch's ids ("_selected_objects"),
// how many ids the query matched and how many are still to fetch. The stored
// records of the batch (and of what it refers to) follow the reply.
//
// Client: result_sequence names the caller's container, which post_recv
// fills: a vector of obj_ref, a vector or fixed-size array of pointers to a
// class (an object of another class gives a null element), or a vector of
// internalized_instance (every record that follows, as a generic instance).
// Any other container is refused: accepts() lets a client check before it
// sends the request, so that no records are left unread on the stream.

#include <vector>

#include "protocol/objects/ResponseObjectBase.h"
#include "rfx/objects/obj_ref.h"

namespace trel {

class cls_array_base;

class ResponseSelect : public ResponseObjectBase {
public:
    static cls<ResponseSelect> kmv_class; // "trel::ResponseSelect"
    static void kmv_class_init(cls<ResponseSelect>& c);

    // No container named; typed.
    ResponseSelect();
    // Server: the ids whose records follow (the batch widened by what it
    // refers to) moved in; the batch itself is set with selected_objects.
    ResponseSelect(const ref<DBSession>& session, std::vector<obj_id>&& ids, unsigned long query_size,
                   unsigned long unfetched);
    ~ResponseSelect() override;

    void selected_objects(const std::vector<obj_id>& batch) { _selected_objects = batch; }
    const std::vector<obj_id>& selected_objects() const { return _selected_objects; }
    unsigned long last_query_size() const { return _query_size; }
    unsigned long last_query_unfetched() const { return _unfetched; }
    unsigned long size() const { return _selected_objects.size(); }

    // Whether post_recv can fill the container.
    static bool accepts(const obj_ref& container);
    // Names the container post_recv fills; exception_object_not_acceptable_sequence
    // for one it cannot. A vector of pointers is grown to the batch size.
    void result_sequence(const obj_ref& container);
    void post_recv(object_model& model, std::istream& in) override;

private:
    // Reflected, in the order in which they travel.
    std::vector<obj_id> _selected_objects;
    unsigned long _query_size = 0;
    unsigned long _unfetched = 0;

    // Client only.
    obj_ref _container;
    const cls_array_base* _array = nullptr; // an array of pointers
    const cls_base* _item = nullptr;        // the class the pointers point to
    bool _typed = true;
};

} // namespace trel
