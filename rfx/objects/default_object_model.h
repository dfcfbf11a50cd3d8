#pragma once
// The object model a serializer uses when it is given none. Ids of live
// objects come from the process-wide object list; what it reads, the ids it
// is told and the references listed with it are kept in its own list.

#include <memory>

#include "rfx/objects/object_model.h"

namespace trel {

class object_list;

class default_object_model : public object_model {
public:
    default_object_model();
    ~default_object_model() override;
    default_object_model(const default_object_model&) = delete;
    default_object_model& operator=(const default_object_model&) = delete;

    // One header record per thread, the same for every object written on
    // that thread: made on first use with version 0, an empty serializer id
    // and the time of that use; its id is set to the object's id in the
    // process-wide list (a new one for an object seen first).
    const object_meta* do_externalize(const obj_ref& r) override;
    // Readies the model's own list for the entry of the object.
    void made(const obj_ref& r) override;
    // Records the header's id for the object in the model's own list.
    void internalized(const obj_ref& r, const object_meta& meta) override;
    // Forgets the objects the post-read walk has handled.
    void internalize_complete() override;
    bool post_intl(void* object) override;

    // Ids and records of live objects in the process-wide list (made when
    // absent); null for a reference without address.
    obj_id objectid(const obj_ref& r) override;
    obj_info* objectinfo(const obj_ref& r) override;
    // The record in the model's own list.
    obj_info* objectinfo(obj_id id) override;
    void setid(const obj_ref& r, obj_id id) override;
    void move_object(const obj_id& id, const obj_ref& r) override;
    void move_object(void* from, void* to) override;

    void ref_list(const obj_id& id, ref_base* r) override;
    void ref_delist(const obj_id& id, ref_base* r) override;
    void ref_update(const obj_id& id, const obj_ref& r) override;
    void ref_free(const obj_id& id, const obj_ref& r) override;

    void rmobj(const obj_ref& r) override;
    void rmobj_r(const obj_ref& r, int flags) override;

private:
    struct priv;
    std::unique_ptr<priv> _p;
};

} // namespace trel
