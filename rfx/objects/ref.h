#pragma once
// Smart references: a persistent object referred to by its object id, with a
// cached pointer to it once it is in memory.
//
// A reference with a real target id (neither null nor not-assigned) is
// listed under that id: with its object model when it has one, else with the
// process-wide object list. Whoever loads, moves or frees the object updates
// every reference listed under its id. Copying a reference lists the copy the
// same way, assignment moves the entry from the old target to the new one,
// and the destructor delists, so no list ever keeps a reference that no
// longer exists.

#include <compare>
#include <cstdint>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/object_model.h"

namespace trel {

// 0 never resolved, 1 up to date, 2 needs an update.
class reference_state {
public:
    static constexpr std::uint32_t initial = 0;
    static constexpr std::uint32_t up_to_date = 1;
    static constexpr std::uint32_t needs_update = 2;

    reference_state() = default;

    std::uint32_t value() const { return _state; }
    // True in every state but up to date.
    bool needsupdate() const { return _state != up_to_date; }
    void set_needsupdate() { _state = needs_update; }
    void set_uptodate() { _state = up_to_date; }

private:
    std::uint32_t _state = initial;
};

class ref_base {
public:
    // Null target, never resolved, no model.
    ref_base() = default;
    // That target, never resolved, no model; not listed.
    explicit ref_base(const obj_id& target) : _target(target) {}
    // A live object that has no id yet (the not-assigned id), or the null
    // target when r has no address; up to date, no model.
    explicit ref_base(const obj_ref& r);

    // The target's address, resolving it through the model when needed (which
    // may load the target).
    virtual void* ptr() const = 0;
    // The cached address; never loads.
    virtual void* ptr_n() const = 0;
    // The descriptor of the target type.
    virtual const cls_base* cls() const = 0;
    // A derived class delists itself in its own destructor, while it is still
    // whole: a list may call update_ref on it until then.
    virtual ~ref_base() = default;
    // Forgets the cached address; the next resolution asks the model again.
    virtual void clearptr() const = 0;
    // Caches the address of a live object; false asks the list to drop and
    // delete this reference.
    virtual bool update_ref(const obj_ref& r) = 0;

    obj_ref ref() const { return obj_ref(cls(), ptr()); }
    obj_ref ref_n() const { return obj_ref(cls(), ptr_n()); }

    // The target id. A not-assigned target with a model is first given the
    // id the model knows for the cached object (and listed under it).
    obj_id object_id() const;
    // Retargets: delists from the old id, forgets the cached address, lists
    // under the new id. Nothing happens when the id does not change.
    void object_id(const obj_id& id);

    object_model* model() const { return _model; }
    const reference_state& state() const { return _state; }

    // Attaches the reference to a model: the entry moves from the previous
    // model (or the process-wide list) to m (or the process-wide list). A
    // reference to a live object without an id gets its id from m.
    void set_model(object_model* m) const;

    // Register or unregister r under id with the model, or with the
    // process-wide object list when there is no model. Null and not-assigned
    // ids are never listed.
    void list(const obj_id& id, ref_base* r) const;
    void delist(const obj_id& id, ref_base* r) const;

    // Frees the cached target through the model or the process-wide list;
    // nothing when no address is cached.
    void free() const;

    // The id of a live object in the process-wide list, given on first sight.
    obj_id query_id(const obj_ref& r) const;

    // Tells the process-wide list that id is now the live object r: every
    // reference listed there under id is updated.
    static void update(const obj_id& id, const obj_ref& r);

    // References compare and order by target id, as unsigned numbers.
    bool operator==(const ref_base& o) const { return _target == o._target; }
    std::strong_ordering operator<=>(const ref_base& o) const { return _target <=> o._target; }

protected:
    // Copy target, state and model. The derived reference lists itself once
    // it is whole (a list may call it back): a copy under its target, an
    // assigned reference after it left its old target.
    ref_base(const ref_base&) = default;
    ref_base& operator=(const ref_base&) = default;

    // Neither the null nor the not-assigned id.
    static bool listable(const obj_id& id) { return id != obj_id::null() && id != obj_id::na(); }

    mutable obj_id _target;
    mutable reference_state _state;
    mutable object_model* _model = nullptr;
};

template <class T>
class ref : public ref_base {
public:
    ref() = default;
    explicit ref(const obj_id& target) : ref_base(target) {}
    // A reference to a live object (or the null reference).
    ref(T* p) : ref_base(obj_ref(p ? &cls_reg::get_cls_base<T>() : nullptr, p)), _ptr(p) {}
    // The copy is listed like the original: under its target, with the same
    // model.
    ref(const ref& o) : ref_base(o), _ptr(o._ptr) { list(_target, this); }
    // Leaves the old target's list and joins the new one's.
    ref& operator=(const ref& o)
    {
        if (this != &o) {
            delist(_target, this);
            ref_base::operator=(o);
            _ptr = o._ptr;
            list(_target, this);
        }
        return *this;
    }
    ~ref() override { delist(_target, this); }

    void* ptr() const override { return resolve(); }
    void* ptr_n() const override { return _ptr; }
    const cls_base* cls() const override { return &cls_reg::get_cls_base<T>(); }
    void clearptr() const override
    {
        _ptr = nullptr;
        _state.set_needsupdate();
    }
    bool update_ref(const obj_ref& r) override
    {
        _ptr = static_cast<T*>(r);
        _state.set_uptodate();
        return true;
    }

    // The target as a T. A null target answers null and forgets a stale
    // cached pointer.
    T* ptr_t() const
    {
        if (!_state.needsupdate())
            return _ptr;
        if (_target == obj_id::null()) {
            _ptr = nullptr;
            _state.set_uptodate();
            return nullptr;
        }
        return resolve();
    }

    T* operator->() const { return ptr_t(); }
    T& operator*() const { return *ptr_t(); }

private:
    // The object if the model has it in memory, else whatever the model's
    // request leaves cached (it updates the references listed under the id).
    T* resolve() const
    {
        if (!_state.needsupdate() || !_model || _target == obj_id::null())
            return _ptr;
        const obj_ref found = _model->find(_target);
        if (found.ptr()) {
            _ptr = static_cast<T*>(found);
            _state.set_uptodate();
            return _ptr;
        }
        obj_ref expected(cls(), nullptr);
        _model->request(expected, _target);
        return _ptr;
    }

    mutable T* _ptr = nullptr;
};

} // namespace trel
