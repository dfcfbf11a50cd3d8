#pragma once
// The object model of a database's object store. The store moves stored
// records without building the objects in them, so this model keeps no
// bookkeeping at all: every hook that would record or look up an object does
// nothing or finds nothing, and the only ids it gives out are those of the
// store's own per-object records (ObjectInfo) that a reference points at.
//
// Many connection threads use one database's store, and with it this model,
// at once; it takes no lock and shares no writable state: the header
// do_externalize hands out is the calling thread's own.

#include "rfx/objects/default_object_model.h"

namespace trel {

class ServerObjectModel : public default_object_model {
public:
    ServerObjectModel() = default;
    ~ServerObjectModel() override;

    // Writing: the header of an ObjectInfo record carries that record's id
    // (version 0, no serializer id, no referred ids, the time of the
    // thread's first call). Anything else is no object of the store: null.
    const object_meta* do_externalize(const obj_ref& r) override;
    void externalize_complete() override {}
    void externalized_ptr(const obj_ref&) override {}
    void externalize_ref(const ref_base&, const obj_ref&) override {}
    void externalized_ref(const ref_base&, const obj_ref&) override {}

    // Reading: nothing is recorded.
    void internalized(const obj_ref&, const object_meta&) override {}
    void internalized_all() override {}
    void internalized_ptr(const cls_base&, const obj_id&) override {}
    void internalize_ref(const ref_base&, const cls_base&, const obj_id&) override {}
    void internalized_ref(const ref_base&, const cls_base&, const obj_id&) override {}
    void resolve_ptrs() override {}
    bool destroy_ref(const obj_ref&, const object_meta&) override { return true; }
    void internalize_complete() override {}
    bool post_intl(void*) override { return true; }

    // Nothing is found, nothing is kept.
    obj_ref find(const obj_id&) override { return obj_ref::null(); }
    void lock(const obj_id&) override {}
    void unlock(const obj_id&) override {}
    void updated(obj_info*) override {}
    void commit(obj_info*) override {}
    obj_ref request(obj_ref& expected, const obj_id&) override;
    // The id of the ObjectInfo record r points at; the null id otherwise.
    obj_id objectid(const obj_ref& r) override;
    obj_ref object(const obj_ref&) override { return obj_ref::null(); }
    obj_info* objectinfo(const obj_ref&) override { return nullptr; }
    obj_info* objectinfo(obj_id) override { return nullptr; }
    void setid(const obj_ref&, obj_id) override {}
    void ref_list(const obj_id&, ref_base*) override {}
    void ref_delist(const obj_id&, ref_base*) override {}
    void ref_update(const obj_id&, const obj_ref&) override {}
    void ref_free(const obj_id&, const obj_ref&) override {}
    void remove(model_data*) override {}
};

} // namespace trel
