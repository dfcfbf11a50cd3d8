#pragma once
// A live object handed around without its static type: the descriptor of its
// type and its address.

#include <cstddef>
#include <functional>
#include <type_traits>

#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_reg.h"

namespace trel {

class obj_ref {
public:
    obj_ref() = default;
    obj_ref(const cls_base* cls, void* object) : _cls(cls), _ptr(object) {}
    obj_ref(const cls_base& cls, void* object) : _cls(&cls), _ptr(object) {}
    obj_ref(const obj_ref&) = default;
    obj_ref& operator=(const obj_ref&) = default;
    virtual ~obj_ref() = default;

    // The shared reference to nothing: no descriptor, no address.
    static const obj_ref& null();

    const cls_base* cls() const { return _cls; }
    void* ptr() const { return _ptr; }

    // The same object seen as its most derived registered type: that type's
    // descriptor and the address of the whole object. The null reference
    // when the descriptor or the address is missing.
    obj_ref get_concrete_ref() const;

    // The object as a T: its address when it is a T, the address of its T
    // part when T is one of its bases, else null.
    template <class T>
    requires std::is_class_v<T>
    operator T*() const;

    // Same descriptor and same address.
    bool operator==(const obj_ref& o) const { return _cls == o._cls && _ptr == o._ptr; }

    // By address alone.
    struct hash_t {
        std::size_t operator()(const obj_ref& r) const { return std::hash<const void*>{}(r._ptr); }
    };

private:
    const cls_base* _cls = nullptr;
    void* _ptr = nullptr;
};

// Sets and maps of live objects are ordered by address alone.
inline bool operator<(const obj_ref& a, const obj_ref& b) { return std::less<const void*>{}(a.ptr(), b.ptr()); }

template <class T>
requires std::is_class_v<T> obj_ref::operator T*() const
{
    if (!_cls || !_ptr)
        return nullptr;
    const cls_base& target = cls_reg::get_cls_base<T>();
    if (_cls->clsid() == target.clsid())
        return static_cast<T*>(_ptr);
    const obj_ref whole = get_concrete_ref();
    if (!whole._cls)
        return nullptr;
    return static_cast<T*>(whole._cls->cast_up_base(target, whole._ptr));
}

} // namespace trel
