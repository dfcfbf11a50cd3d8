#pragma once
// cls<T>: the one descriptor of a type. For a reflected class it is a static
// object, declared as
//
//     class person {
//     public:
//         static trel::cls<person> kmv_class;              // "app::person"
//         static void kmv_class_init(trel::cls<person>& c)
//         {
//             c.base<entity>();
//             c.member(&person::_name, "_name");
//         }
//     };
//
// or with the init function given to the constructor, for types that cannot
// carry one (cls<obj_id> clsobj_id{"trel::object_id", &obj_id_init::...}).
// The constructor registers the descriptor; trel::init later runs the init
// function once, which declares the bases and members.
//
// Types that are not reflected classes get their descriptor from the
// specialisations of cls<> included at the end of this header; those are
// made on their first typed lookup (cls_reg::get_cls<T>()). A new family of
// such types adds its header to that list.

#include <memory>
#include <type_traits>

#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_creator.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/descriptors/member_types.h"

namespace trel {

template <class T>
class cls : public cls_class_base {
    static_assert(std::is_class_v<T>,
                  "this type cannot be stored: a member is a number, bool, char or wchar_t, trel::time_point, "
                  "std::string or std::wstring, a std::vector, std::list, std::set, std::map or "
                  "std::unordered_map of such, a C array, a std::unique_ptr, a pointer to a reflected class, a "
                  "trel::ref<T> or a reflected class (see rfx/descriptors/member_types.h)");

public:
    using init_function = void (*)(cls<T>&);

    // The init function is T::kmv_class_init, or T::trel_class_init (the
    // name generated class definitions use).
    explicit cls(const cls_id& id) : cls(id, default_init()) {}
    cls(const cls_id& id, init_function init) : cls_class_base(typeid(T), id), _init(init)
    {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            _creator = std::make_unique<cls_creator<T>>();
    }

    void init() override
    {
        if (_init)
            _init(*this);
    }

    // Declares B as the next direct base of T.
    template <class B>
    void base()
    {
        static_assert(std::is_base_of_v<B, T>);
        add_base(cls_reg::get_cls<B>(), new converter<B>());
    }

    // Declares a member of T, also one that T inherits from a base that is
    // not reflected.
    template <class M, class C>
    void member(M C::*m, const char* name)
    {
        static_assert(member_types::check<M>());
        cls_class_base::member<M, T>(static_cast<M T::*>(m), name);
    }
    template <class M, class C>
    void member(const char* name, M C::*m)
    {
        member(m, name);
    }

    void* create() const override { return _creator ? (*_creator)() : nullptr; }
    void* create(void* p) const override { return _creator ? (*_creator)(p) : nullptr; }
    void destroy(void* p) const override { delete static_cast<T*>(p); }
    void destruct(void* p) const override { static_cast<T*>(p)->~T(); }

    const cls_base& get_concrete_type(const void* p) const override
    {
        if constexpr (std::is_polymorphic_v<T>) {
            if (p)
                return cls_reg::get_cls(typeid(*static_cast<const T*>(p)));
            return *this;
        } else {
            return cls_reg::get_cls(typeid(T));
        }
    }
    const std::type_info* concrete_type_key(const void* p) const override
    {
        if constexpr (std::is_polymorphic_v<T>)
            return p ? &typeid(*static_cast<const T*>(p)) : nullptr;
        else
            return &typeid(T);
    }

    // Hooks run on an object each time the post-read walk reaches it; the
    // method wins over the callback.
    void set_post_internalize(void (T::*method)())
    {
        _post_method = method;
        post_walk_changed();
    }
    void set_post_internalize(void (*callback)(void*))
    {
        _post_callback = callback;
        post_walk_changed();
    }
    bool post_walk_acts() const override { return _post_method || _post_callback; }

    void post_expand(post_walk& walk, void* p, std::vector<post_step>& next) const override
    {
        cls_class_base::post_expand(walk, p, next);
        // The hook runs each time the walk reaches the object, after its bases
        // and members.
        if (_post_method || _post_callback)
            next.push_back({this, p, true});
    }
    void post_hook(void* p) const override
    {
        if (_post_method)
            (static_cast<T*>(p)->*_post_method)();
        else if (_post_callback)
            _post_callback(p);
    }

private:
    static init_function default_init()
    {
        // A kmv_class_init inherited from a base takes a cls of the base:
        // it is not this class's, so its own trel_class_init is looked for.
        if constexpr (requires { init_function{&T::kmv_class_init}; }) {
            return &T::kmv_class_init;
        } else {
            static_assert(
                requires { init_function{&T::trel_class_init}; },
                "a reflected class declares kmv_class_init (or trel_class_init) or gives its init function to "
                "cls<T>");
            return &T::trel_class_init;
        }
    }

    template <class B>
    class converter final : public base_converter_base {
    public:
        const void* cast_up(const void* p) const override
        {
            return p ? static_cast<const B*>(static_cast<const T*>(p)) : nullptr;
        }
        void* cast_up(void* p) const override { return p ? static_cast<B*>(static_cast<T*>(p)) : nullptr; }
        const void* cast_down(const void* p) const override { return down<const T>(static_cast<const B*>(p)); }
        void* cast_down(void* p) const override { return down<T>(static_cast<B*>(p)); }

    private:
        // Checked where B is polymorphic; otherwise the object is taken to
        // be a T.
        template <class D, class P>
        static D* down(P* p)
        {
            if (!p)
                return nullptr;
            if constexpr (std::is_polymorphic_v<B>)
                return dynamic_cast<D*>(p);
            else
                return static_cast<D*>(p);
        }
    };

    init_function _init = nullptr;
    void (T::*_post_method)() = nullptr;
    void (*_post_callback)(void*) = nullptr;
    std::unique_ptr<cls_creator_base<T>> _creator;
};

} // namespace trel

// Descriptor families of the built-in types.
#include "rfx/descriptors/cls_objref.h"
#include "rfx/descriptors/cls_pointer.h"
#include "rfx/descriptors/cls_primitive.h"
#include "rfx/descriptors/cls_ref.h"
#include "rfx/descriptors/cls_staticarray.h"
#include "rfx/descriptors/cls_stdlist.h"
#include "rfx/descriptors/cls_stdmap.h"
#include "rfx/descriptors/cls_stdset.h"
#include "rfx/descriptors/cls_stdvector.h"
#include "rfx/descriptors/cls_string.h"
#include "rfx/descriptors/cls_unique_ptr.h"
