#pragma once
// The object model of one connection. The connection's serializer is bound
// to it, so it decides which ids the objects of a request graph and of a
// reply graph carry and how the references inside them resolve.
//
// It keeps an object list of its own, apart from the process-wide one:
// objects read from a request are recorded under the ids they arrived with,
// objects written in a reply get the ids recorded there, and an object
// without one gets a freshly generated id. The connection's session is
// recorded in it under its process-wide id when it is bound, so a request's
// "_session" resolves to that session and any other id resolves to nothing.
//
// Used by one thread at a time: its connection's.

#include <map>
#include <set>

#include "rfx/objects/default_object_model.h"
#include "rfx/objects/object_list.h"
#include "srl/object_meta.h"

namespace trel {

class CommandObjectModel : public default_object_model {
public:
    // Empty sets, empty object list.
    CommandObjectModel();
    // Drops the records and reference lists; destroys no object.
    ~CommandObjectModel() override;

    // Writing: a header per object whose id is the object's in this model's
    // list (a new record with a fresh id for an object without one); version
    // 0, no serializer id, no referred ids. The header is this model's own.
    const object_meta* do_externalize(const obj_ref& r) override;
    void externalize_ref(const ref_base& r, const obj_ref& target) override;

    // Reading: each object is recorded under the id it arrived with; the
    // first object read under an id in a graph is the one references to that
    // id resolve to.
    void internalized(const obj_ref& r, const object_meta& meta) override;
    void internalized_all() override {}
    void internalized_ptr(const cls_base&, const obj_id&) override {}
    void internalize_ref(const ref_base& r, const cls_base& cls, const obj_id& id) override;
    void internalized_ref(const ref_base& r, const cls_base& cls, const obj_id& id) override;
    // Every reference listed under an id read in this graph is pointed at the
    // object read under it, in ascending id order.
    void resolve_ptrs() override;
    bool destroy_ref(const obj_ref&, const object_meta&) override { return true; }
    // Keeps the post-read set until reset, unlike the base.
    void internalize_complete() override {}
    // True the first time an address is given since the last reset.
    bool post_intl(void* object) override;

    // The object recorded under the id, or the null reference.
    obj_ref find(const obj_id& id) override;
    // The recorded object, also stored into expected; expected unchanged when
    // the id has no record.
    obj_ref request(obj_ref& expected, const obj_id& id) override;
    // Forgets the graph of the turn (read objects and post-read set); the
    // object list stays.
    void reset() override;

    // The id and record of an object (its complete object) in this model's
    // list, made with a fresh id when absent.
    obj_id objectid(const obj_ref& r) override;
    obj_info* objectinfo(const obj_ref& r) override;
    // The record of the id, or null.
    obj_info* objectinfo(obj_id id) override;
    void setid(const obj_ref& r, obj_id id) override;

    void ref_list(const obj_id& id, ref_base* r) override;
    void ref_delist(const obj_id& id, ref_base* r) override;
    void ref_update(const obj_id& id, const obj_ref& r) override;
    // An object freed or withdrawn through this model leaves this model's
    // list too, so no record or reference is left pointing at it.
    void ref_free(const obj_id& id, const obj_ref& r) override;
    void rmobj(const obj_ref& r) override;

    // Records the object under the id and returns its record. A connection
    // registers its session so, and the id stays the session's: an object a
    // request brings under it (ids are made by each process on its own) is
    // recorded under a fresh id instead.
    obj_info* set_objectid(const obj_ref& r, const obj_id& id);

    // The command loop removes each turn's request and reply graphs from it.
    object_list& objects() { return _objects; }

    // Objects the server hands to the peer by reference only (a database's
    // queues): the id this model gives one is also kept apart from the list
    // that request graphs add to, so a request can name it by that id but
    // never put an object of its own in its place. Returns the id.
    obj_id hand_out(const obj_ref& r);
    // The object handed out under the id, or the null reference.
    obj_ref handed_out(const obj_id& id) const;

private:
    void forget_read(const void* object);

    // The objects read in the current graph, by id as unsigned numbers; the
    // first one read under an id stays.
    std::map<obj_id, obj_ref> _internalized;
    std::set<void*> _post_internalized;
    object_list _objects;
    object_meta _header;
    std::map<obj_id, obj_ref> _handed_out;
    obj_id _session_id;
};

} // namespace trel
