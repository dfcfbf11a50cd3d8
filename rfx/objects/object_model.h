#pragma once
// The interface between the generic object machinery (serializers, the
// descriptors' walks, smart references) and whoever owns the objects: the
// client's object cache, the server's models, or default_object_model.
//
// Every operation but post_intl has an implementation here that does nothing
// or gives the neutral answer, so a model overrides only what it keeps.
//
// A reader of a graph calls, in this order: internalize_begin; per record
// do_internalize, made (the binary reader, for an object it makes) and
// internalized; internalized_all; resolve_ptrs (after it resolved the raw
// pointers it read); its post-read hooks; the post-read walk (post_intl per
// object reached); internalize_complete.

#include <cstddef>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/obj_version.h"
#include "rfx/srl_id.h"

namespace trel {

class ref_base;
class object_meta;
// The stored serializer of one class, which the reflection core passes on
// without looking inside.
class srl_bin_node_class;
struct obj_info;
class model_data;
struct record_digest;

class object_model {
public:
    virtual ~object_model() = default;

    // Writing.

    // The header to write the object under; null leaves the object out
    // (and what only it points at).
    virtual const object_meta* do_externalize(const obj_ref&) { return nullptr; }
    virtual void externalize_complete() {}
    // An object reached through a pointer member was met while writing.
    virtual void externalized_ptr(const obj_ref&) {}
    // Before and after a reference member with that target is written.
    virtual void externalize_ref(const ref_base&, const obj_ref&) {}
    virtual void externalized_ref(const ref_base&, const obj_ref&) {}
    // A commit prepared the object's record, whose body has that digest.
    virtual void record_prepared(const obj_ref&, const record_digest&) {}
    // The two above for an object whose record in the model's list the
    // caller holds: a model may skip looking it up.
    virtual const object_meta* do_externalize_listed(const obj_info& info);
    virtual void record_prepared_listed(const obj_info& info, const record_digest& digest);

    // Reading.

    virtual void internalize_begin() {}
    // Whether the reader should take the digest of each body it reads into
    // an object (object_meta::body_digest): it costs a pass over the bytes.
    virtual bool wants_body_digests() const { return false; }
    // The model's part in reading one record: false skips it; true with r
    // set reads into that object; true with r null makes a new object.
    virtual bool do_internalize(obj_id, obj_version, obj_ref& r, const srl_bin_node_class*)
    {
        r = obj_ref::null();
        return true;
    }
    // The reader has just made this object for a record it accepted; it
    // reads the record's body into it, then calls internalized. A model may
    // prepare its entry of the object meanwhile.
    virtual void made(const obj_ref&) {}
    virtual void internalized(const obj_ref&, const object_meta&) {}
    virtual void internalized_all() {}
    // A pointer member naming that object was read.
    virtual void internalized_ptr(const cls_base&, const obj_id&) {}
    // Before and after a reference member's target id is set.
    virtual void internalize_ref(const ref_base&, const cls_base&, const obj_id&) {}
    virtual void internalized_ref(const ref_base&, const cls_base&, const obj_id&) {}
    virtual void resolve_ptrs() {}
    virtual bool destroy_ref(const obj_ref&, const object_meta&) { return true; }
    virtual void internalize_complete() {}
    // Asked about every address a post-read walk reaches, the first time the
    // walk meets it: true when the address has not been handled in this
    // reading yet. The walk itself tells apart the values that share an
    // address (an object, its base part at offset 0, its first member). A
    // value whose type has nothing for the walk to do is neither walked nor
    // asked about, unless it is an object a pointer reaches.
    virtual bool post_intl(void* object) = 0;

    // Objects and ids.

    // The object with that id if it is in memory, else the null reference.
    virtual obj_ref find(const obj_id&) { return obj_ref::null(); }
    // find for each of n ids, into out[0] .. out[n - 1]: a model whose
    // lookups take a lock takes it once for them all.
    virtual void find_all(const obj_id* ids, std::size_t n, obj_ref* out)
    {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = find(ids[i]);
    }
    virtual void lock(const obj_id&) {}
    virtual void unlock(const obj_id&) {}
    virtual void updated(obj_info*) {}
    virtual void commit(obj_info*) {}
    // Loads the object with that id; expected names the descriptor wanted and
    // receives the object. Loading updates the references listed under id.
    virtual obj_ref request(obj_ref& expected, const obj_id&) { return expected; }
    virtual void reset() {}
    // The id of a live object.
    virtual obj_id objectid(const obj_ref&) { return obj_id::null(); }
    // The object to write for a pointer target.
    virtual obj_ref object(const obj_ref& r) { return r; }
    virtual obj_info* objectinfo(const obj_ref&) { return nullptr; }
    virtual obj_info* objectinfo(obj_id) { return nullptr; }
    virtual void setid(const obj_ref&, obj_id) {}
    // An object changed its address.
    virtual void move_object(const obj_id&, const obj_ref&) {}
    virtual void move_object(void* /*from*/, void* /*to*/) {}

    // References bound to ids (called by ref_base and the reference
    // descriptors).

    virtual void ref_list(const obj_id&, ref_base*) {}
    virtual void ref_delist(const obj_id&, ref_base*) {}
    // The object with that id is now r: every reference listed under id is
    // updated.
    virtual void ref_update(const obj_id&, const obj_ref&) {}
    // The referenced object is to be freed.
    virtual void ref_free(const obj_id&, const obj_ref&) {}

    // Removal and errors.

    virtual void remove(model_data*) {}
    virtual void rmobj(const obj_ref&) {}
    // Removes the object and what it reaches (walk flags of object_list).
    virtual void rmobj_r(const obj_ref&, int /*flags*/) {}
    // A record names a serializer this side does not know.
    virtual void serializer_not_found(const srl_id&) {}
    virtual bool throw_on_undefined() const { return false; }
};

} // namespace trel
