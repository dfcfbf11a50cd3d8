#pragma once
// The root of every descriptor: the class id, the native type (or the
// portable description of a class the program knows only from data), the kind
// tests and the untyped operations on objects of the described type.

#include <atomic>
#include <cstdint>
#include <typeinfo>
#include <vector>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class cls_base {
public:
    // Whether the typed lookup creates this family's descriptor on first use;
    // true for every family that is not a reflected class.
    static constexpr bool created_on_lookup = false;

    // Each constructor registers the descriptor with the class registry.
    cls_base(const std::type_info& type, const cls_id& id);
    cls_base(const type_desc* description, const cls_id& id);
    explicit cls_base(const cls_id& id);

    cls_base(const cls_base&) = delete;
    cls_base& operator=(const cls_base&) = delete;

    // Does not unregister the descriptor.
    virtual ~cls_base();

    virtual bool is_primitive() const { return false; }
    virtual bool is_bool() const { return false; }
    virtual bool is_sequence() const { return false; }
    virtual bool is_array() const { return false; }
    virtual bool is_set() const { return false; }
    virtual bool is_map() const { return false; }
    virtual bool is_class() const { return false; }
    virtual bool is_string() const { return false; }
    virtual bool is_pointer() const { return false; }
    virtual bool is_ref() const { return false; }
    virtual bool is_objref() const { return false; }

    virtual cls_version get_version() const { return cls_version::base_version(); }
    virtual obj_id get_objectid(const void*) const { return obj_id::null(); }

    // Run once by trel::init; class descriptors declare bases and members here.
    virtual void init() {}

    // A new object on the heap, or constructed in the given storage.
    virtual void* create() const = 0;
    virtual void* create(void* at) const = 0;
    // Destroys and frees an object made by create(); destruct() only runs its
    // destructor.
    virtual void destroy(void*) const {}
    virtual void destruct(void*) const {}

    // The descriptor of the object's most derived registered type.
    virtual const cls_base& get_concrete_type(const void*) const { return *this; }
    // What get_concrete_type(p) depends on besides the registry: objects with
    // the same key get the same descriptor, so a walk over many objects may
    // keep the answer per key (null: always this descriptor).
    virtual const std::type_info* concrete_type_key(const void*) const { return nullptr; }

    // The address of target's part of the object, or null.
    virtual const void* cast_up_base(const cls_base& target, const void* p) const;
    virtual void* cast_up_base(const cls_base& target, void* p) const;
    // From the address of this type's part of an object of type derived, the
    // address of that object, or null.
    virtual const void* cast_down_base(const cls_base& derived, const void* p) const;
    virtual void* cast_down_base(const cls_base& derived, void* p) const;

    // The walk over an object after it was read: every value reached from p
    // through bases, members, items and pointers, each class, container and
    // pointer field once per reading as the class it is reached as (see
    // post_walk.h; the model's post_intl is asked per address), and each
    // class's hook after the values that class holds. A value whose type has
    // nothing for the walk to do (post_walk_needed) is passed over; an object
    // a pointer reaches is still entered as reached. It keeps
    // its own stack of values still to visit, so that a long chain of objects
    // cannot exhaust the thread's stack.
    virtual void post_internalize(object_model& model, void* p) const;
    // The same as part of a walk over several roots read together: a value
    // an earlier root reached is not visited again.
    void post_internalize(post_walk& walk, void* p) const;

    // One value the post-read walk is still to visit, or a hook to run.
    struct post_step {
        const cls_base* cls;
        void* p;
        bool hook;
    };
    // The walk's step at p: appends the values to visit next, in order, and
    // after them, when this class has a hook, the hook to run once they have
    // been walked. A step that walks asks walk.first_visit(p, *this) first.
    virtual void post_expand(post_walk&, void*, std::vector<post_step>&) const {}
    // The class's hook on an object the walk reached.
    virtual void post_hook(void*) const {}

    // Whether the walk from a value of this type can do anything: false when
    // neither the type nor any type it holds has a hook and no pointer leads
    // out of it. Such values are not walked, and the model is not asked about
    // them: a read of plain objects would pay a lookup per object for
    // nothing. Worked out on first use and kept until a descriptor is made
    // or a class declares another base, member or hook.
    bool post_walk_needed() const;
    // What post_walk_needed asks of each type: whether the walk does
    // something at the value itself (a hook, or a pointer to follow), ...
    virtual bool post_walk_acts() const { return false; }
    // ... and the types of the values it holds, which the walk visits next.
    virtual void post_walk_parts(std::vector<const cls_base*>&) const {}

    // Whether the walk from a value of this type can run a hook: as
    // post_walk_needed, but a pointer alone does not count. A value read with
    // every pointer null needs no walk when this is false.
    bool post_hooks_needed() const;

    // Kept answers of questions about the types a value of this type holds
    // (question 0 to 15), dropped as post_walk_needed's are: the walkers ask
    // them of every member of every object they pass. Questions 0 to 7 are
    // reference_walk.h's (a set of walk flags: can a value hold a pointer or
    // reference they follow), 8 is post_hooks_needed.
    // The generation to keep an answer under, read before working it out.
    static std::uint64_t answers_generation() noexcept;
    // The kept answer: -1 when none is kept, else 0 or 1.
    int kept_answer(unsigned question) const noexcept;
    void keep_answer(unsigned question, bool answer, std::uint64_t generation) const noexcept;

    const cls_id& clsid() const { return _id; }
    // The native type; null for a descriptor without one.
    const std::type_info* type() const { return _described ? nullptr : _type; }
    // The portable description of a class known only from data, or null.
    const type_desc* description() const { return _described ? _description : nullptr; }
    bool described() const { return _described; }

protected:
    // A descriptor was made, or a class gained a base, a member or a hook:
    // the kept answers of post_walk_needed are worked out again.
    static void post_walk_changed() noexcept;

private:
    union {
        const std::type_info* _type;
        const type_desc* _description;
    };
    bool _described;
    cls_id _id;
    // post_walk_needed's answer, kept as (generation << 1 | answer); 0 when
    // none is kept.
    mutable std::atomic<std::uint64_t> _post_walk{0};
    // kept_answer's bits, kept as (generation << 32 | known << 16 | answers).
    mutable std::atomic<std::uint64_t> _answers{0};
};

} // namespace trel
