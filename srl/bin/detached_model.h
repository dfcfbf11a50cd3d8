#pragma once
// The model a message is read with when none of its objects is to enter the
// owner's model: one record that points nowhere. The objects it makes are
// the caller's alone; everything else (references, lookups by id, the
// begin and end of a read, serializers to fetch) is the owner's, as when
// the message is read with the owner's model.

#include "rfx/objects/object_model.h"
#include "rfx/objects/visited_set.h"

namespace trel {

class detached_model final : public object_model {
public:
    explicit detached_model(object_model& owner) : _owner(owner) {}

    // The objects of the message: made new, kept out of the owner's list.
    bool wants_body_digests() const override { return false; }
    bool do_internalize(obj_id, obj_version, obj_ref& r, const srl_bin_node_class*) override
    {
        r = obj_ref::null();
        return true;
    }
    void made(const obj_ref&) override {}
    void internalized(const obj_ref&, const object_meta&) override {}
    bool post_intl(void* object) override { return _walked.insert(object); }
    void rmobj(const obj_ref&) override {}
    void rmobj_r(const obj_ref&, int) override {}

    // The rest is the owner's.
    const object_meta* do_externalize(const obj_ref& r) override { return _owner.do_externalize(r); }
    void externalize_complete() override { _owner.externalize_complete(); }
    void externalized_ptr(const obj_ref& r) override { _owner.externalized_ptr(r); }
    void externalize_ref(const ref_base& r, const obj_ref& o) override { _owner.externalize_ref(r, o); }
    void externalized_ref(const ref_base& r, const obj_ref& o) override { _owner.externalized_ref(r, o); }
    void record_prepared(const obj_ref& o, const record_digest& d) override { _owner.record_prepared(o, d); }
    void internalize_begin() override { _owner.internalize_begin(); }
    void internalized_all() override { _owner.internalized_all(); }
    void internalized_ptr(const cls_base& c, const obj_id& id) override { _owner.internalized_ptr(c, id); }
    void internalize_ref(const ref_base& r, const cls_base& c, const obj_id& id) override
    {
        _owner.internalize_ref(r, c, id);
    }
    void internalized_ref(const ref_base& r, const cls_base& c, const obj_id& id) override
    {
        _owner.internalized_ref(r, c, id);
    }
    void resolve_ptrs() override { _owner.resolve_ptrs(); }
    bool destroy_ref(const obj_ref& r, const object_meta& m) override { return _owner.destroy_ref(r, m); }
    void internalize_complete() override { _owner.internalize_complete(); }
    obj_ref find(const obj_id& id) override { return _owner.find(id); }
    void find_all(const obj_id* ids, std::size_t n, obj_ref* out) override { _owner.find_all(ids, n, out); }
    void lock(const obj_id& id) override { _owner.lock(id); }
    void unlock(const obj_id& id) override { _owner.unlock(id); }
    void updated(obj_info* i) override { _owner.updated(i); }
    void commit(obj_info* i) override { _owner.commit(i); }
    obj_ref request(obj_ref& expected, const obj_id& id) override { return _owner.request(expected, id); }
    void reset() override { _owner.reset(); }
    obj_id objectid(const obj_ref& r) override { return _owner.objectid(r); }
    obj_ref object(const obj_ref& r) override { return _owner.object(r); }
    obj_info* objectinfo(const obj_ref& r) override { return _owner.objectinfo(r); }
    obj_info* objectinfo(obj_id id) override { return _owner.objectinfo(id); }
    void setid(const obj_ref& r, obj_id id) override { _owner.setid(r, id); }
    void move_object(const obj_id& id, const obj_ref& r) override { _owner.move_object(id, r); }
    void move_object(void* from, void* to) override { _owner.move_object(from, to); }
    void ref_list(const obj_id& id, ref_base* r) override { _owner.ref_list(id, r); }
    void ref_delist(const obj_id& id, ref_base* r) override { _owner.ref_delist(id, r); }
    void ref_update(const obj_id& id, const obj_ref& r) override { _owner.ref_update(id, r); }
    void ref_free(const obj_id& id, const obj_ref& r) override { _owner.ref_free(id, r); }
    void remove(model_data* d) override { _owner.remove(d); }
    void serializer_not_found(const srl_id& id) override { _owner.serializer_not_found(id); }
    bool throw_on_undefined() const override { return _owner.throw_on_undefined(); }

private:
    object_model& _owner;
    visited_set _walked;
};

} // namespace trel
