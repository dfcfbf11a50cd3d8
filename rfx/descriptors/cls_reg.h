#pragma once
// The process-wide class registry: finds the descriptor of a type by native
// type, by class id, by (class id, stored version) or by serializer id.
//
// Descriptors register themselves when constructed: reflected classes during
// static initialisation, descriptors of built-in and container types on their
// first typed lookup, which may happen on any thread while others look up.
// So every map is guarded by one shared mutex: lookups share it, inserts take
// it alone. A descriptor made on first lookup is built while the registry is
// held exclusively, so no other thread ever sees it half-built. A class
// descriptor registers from its base constructor, so classes are declared
// before other threads start (statics are).

#include <cstddef>
#include <cstdint>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/exceptions.h"
#include "rfx/srl_id.h"

namespace trel {

// Runs every registered descriptor's init() once and fills the version and
// serializer-id maps. Call once, early in main, before other threads start.
void init();

class cls_reg {
public:
    struct hash1 {
        std::size_t operator()(const std::type_index& t) const { return t.hash_code(); }
        std::size_t operator()(const cls_id& id) const { return id.hash(); }
        std::size_t operator()(const srl_id& id) const { return id.hash(); }
        std::size_t operator()(const std::pair<cls_id, cls_version>& k) const
        {
            return k.first.hash() + std::uint64_t(k.second.value());
        }
    };

    using classes_ti_t = std::unordered_map<std::type_index, cls_base*, hash1>;
    using classes_id_t = std::unordered_map<cls_id, cls_base*, hash1>;
    using classes_srl_id_t = std::unordered_map<srl_id, cls_base*, hash1>;
    using classes_cls_v_t = std::unordered_map<std::pair<cls_id, cls_version>, cls_base*, hash1>;

    // A map held for reading: the registry stays locked for shared use while
    // the view lives. Lookups inside work; registering a descriptor (also one
    // made by a first typed lookup) raises std::logic_error instead of
    // waiting for ever.
    template <class Map>
    class view {
    public:
        explicit view(const Map& map);
        view(const view&) = delete;
        view& operator=(const view&) = delete;
        ~view();
        auto begin() const { return _map->begin(); }
        auto end() const { return _map->end(); }
        std::size_t size() const { return _map->size(); }
        template <class K>
        auto find(const K& key) const
        {
            return _map->find(key);
        }
        const Map& operator*() const { return *_map; }
        const Map* operator->() const { return _map; }

    private:
        const Map* _map;
        bool _locked;
    };

    // Called by every descriptor constructor. A descriptor without native
    // type replaces the class-id entry. One with a native type already
    // registered is ignored; otherwise it replaces the class-id entry and
    // takes the native-type entry.
    static void insert(cls_base* d);
    // Erases the entries that point at d itself.
    static void remove(const cls_base* d);

    // Raise exception_unknown_type when nothing is registered.
    static const cls_base& get_cls(const std::type_info& type);
    static const cls_base& get_cls(const cls_id& id);
    // For stored data: by serializer id, else by (class id, version), else by
    // class id.
    static const cls_base& get_cls(const cls_id& id, const cls_version& v, const srl_id& s);

    // Typed lookup. A descriptor of a type that is not a reflected class is
    // made on the first lookup; a reflected class must have registered its
    // descriptor before.
    template <class T>
    static const cls<T>& get_cls();
    template <class T>
    static const cls_base& get_cls_base()
    {
        return get_cls<T>();
    }
    // As get_cls<T>(), but null where it would raise, and null when the
    // descriptor registered for T is of another kind.
    template <class T>
    static const cls<T>* find_cls();

    // The descriptor registered for a native type, or null.
    static const cls_base* find(const std::type_info& type);

    // A count that changes whenever the registry may have changed; 0 while
    // this thread holds it exclusively, when no answer is to be remembered.
    static std::uint64_t remembering() noexcept;

    static view<classes_ti_t> get_classes_ti();
    static view<classes_id_t> get_classes_id();
    static view<classes_srl_id_t> get_classes_srl_id();
    static view<classes_cls_v_t> get_classes_cls_v();

    // The start-up pass run by trel::init.
    static void priv_init();
    // Whether trel::init has run (failures that it would have prevented say so).
    static bool initialised() noexcept;

private:
    // The descriptor registered for T, made first where T's family is made on
    // lookup; null for an unregistered class.
    template <class T>
    static const cls_base* typed_lookup();
    // The descriptor registered for T, null when it is of another kind or
    // there is none; raises as typed_lookup does.
    template <class T>
    static const cls<T>* kept_lookup();
    // Makes the descriptor of a native type with make() unless one exists,
    // holding the registry exclusively, and returns the registered one.
    static const cls_base* create_on_lookup(const std::type_info& type, cls_base* (*make)());
    [[noreturn]] static void unknown_type(const std::type_info& type);
    // Takes the registry for reading unless this thread already holds it;
    // answers whether it locked.
    static bool enter_shared();
    static void leave_shared(bool locked);
};

template <class T>
const cls_base* cls_reg::typed_lookup()
{
    const cls_base* d = find(typeid(T));
    if constexpr (cls<T>::created_on_lookup) {
        if (!d)
            d = create_on_lookup(typeid(T), [] { return static_cast<cls_base*>(new cls<T>()); });
    }
    return d;
}

template <class T>
const cls<T>* cls_reg::find_cls()
{
    try {
        return kept_lookup<T>();
    } catch (const exception_unknown_type&) {
        // A container of a class that was never registered cannot be made.
        return nullptr;
    }
}

template <class T>
const cls<T>* cls_reg::kept_lookup()
{
    // Each member and container of every message asks for its descriptor:
    // each thread remembers the answer per type, checked once, for as long
    // as the registry did not change.
    thread_local const cls<T>* kept = nullptr;
    thread_local std::uint64_t kept_at = 0;
    const std::uint64_t now = remembering();
    if (now != 0 && kept_at == now)
        return kept;
    const auto* d = dynamic_cast<const cls<T>*>(typed_lookup<T>());
    if (now != 0) {
        kept = d;
        kept_at = now;
    }
    return d;
}

template <class T>
const cls<T>& cls_reg::get_cls()
{
    // Raises for the innermost unknown type when a container cannot be made.
    if (const cls<T>* d = kept_lookup<T>())
        return *d;
    unknown_type(typeid(T));
}

template <class Map>
cls_reg::view<Map>::view(const Map& map) : _map(&map), _locked(enter_shared())
{
}

template <class Map>
cls_reg::view<Map>::~view()
{
    leave_shared(_locked);
}

} // namespace trel
