// Primitive and string leaves of the layout tree.

#include "rfx/runtime/ext_node_leaf.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "rfx/descriptors/cls.h"
#include "rfx/runtime/format.h"
#include "rfx/runtime/internalized_primitive.h"
#include "rfx/runtime/internalized_string.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/primitive_cast.h"

namespace trel {

namespace {

// Picks out at compile time the leaf that takes a route of its own: a time_point is built from a
// nanosecond count instead of being converted like a number, and the bool and double conversions
// skip it.
template <class T>
constexpr bool is_time = std::is_same_v<T, time_point>;

// T's value for a number or flag handed to a setter.
template <class T, class From>
T from_number(From v)
{
    return primitive_rules::convert<T>(v);
}

} // namespace

// ---- primitive leaves -----------------------------------------------------

template <primitive_type T>
void ext_node_primitive<T>::output(format& f, const internalized_object& o) const
{
    const internalized_primitive<T> v(o.node(this));
    // A null handle still sends T{}, because the order of format events promises one value() call
    // for each primitive.
    f.value(v.isnull() ? T{} : v.value());
}

template <primitive_type T>
void ext_node_primitive<T>::init(const internalized_object& o) const
{
    internalized_primitive<T>(o.node(this)).init();
}

template <primitive_type T>
void ext_node_primitive<T>::destroy(const internalized_object& o) const
{
    internalized_primitive<T>(o.node(this)).destroy();
}

template <primitive_type T>
void ext_node_primitive<T>::set_string(const internalized_object& o, const std::string& text) const
{
    // Only character leaves take text: its first byte (0 for an empty text).
    if constexpr (std::is_same_v<T, char> || std::is_same_v<T, wchar_t>) {
        // For the other primitive types the body is empty, so text leaves their stored value as it
        // was.
        internalized_primitive<T> v(o.node(this));
        if (v.isnull())
            return;
        // The empty case is tested first because front() on an empty string is undefined.
        const char first = text.empty() ? '\0' : text.front();
        if constexpr (std::is_same_v<T, char>)
            v.value(first);
        else
            v.value(static_cast<wchar_t>(static_cast<signed char>(first)));
    }
}

// The text argument is unnamed because a primitive leaf keeps only the number. The unsigned route
// for times applies here alone; set_long() takes its count signed.
template <primitive_type T>
void ext_node_primitive<T>::set_double(const internalized_object& o, const std::string&, long double x) const
{
    internalized_primitive<T> v(o.node(this));
    if (v.isnull())
        return;
    if constexpr (is_time<T>) {
        // An unsigned count of nanoseconds: negative values give the epoch.
        const std::uint64_t count = primitive_rules::convert<std::uint64_t>(x);
        // std::chrono::nanoseconds is built here from a signed count, hence the cast back from
        // unsigned. A reading of 1500.0 becomes 1500 ns after the epoch.
        v.value(time_point(std::chrono::nanoseconds(static_cast<std::int64_t>(count))));
    } else {
        v.value(from_number<T>(x));
    }
}

template <primitive_type T>
void ext_node_primitive<T>::set_long(const internalized_object& o, const std::string&, long x) const
{
    internalized_primitive<T> v(o.node(this));
    if (v.isnull())
        return;
    // The sign is kept here: -1 gives the time one nanosecond before the epoch, whereas
    // set_double() gives the epoch for a negative reading.
    if constexpr (is_time<T>)
        v.value(time_point(std::chrono::nanoseconds(x)));
    else
        v.value(from_number<T>(x));
}

template <primitive_type T>
void ext_node_primitive<T>::set_bool(const internalized_object& o, const std::string&, bool b) const
{
    internalized_primitive<T> v(o.node(this));
    if (v.isnull())
        return;
    // True and false alike overwrite an earlier time with the default time_point.
    if constexpr (is_time<T>)
        v.value(time_point());
    else
        v.value(from_number<T>(b));
}

template <primitive_type T>
void ext_node_primitive<T>::set_null(const internalized_object& o, const std::string&) const
{
    // Null and unset leave a primitive in the same state, so both go through clear(). String
    // leaves tell the two apart.
    unset(o);
}

template <primitive_type T>
void ext_node_primitive<T>::unset(const internalized_object& o) const
{
    internalized_primitive<T> v(o.node(this));
    if (!v.isnull())
        v.clear();
}

// Takes the value ref points to by one of two routes: a plain load when the type ids match,
// otherwise a cast to T. A ref without a class or an address leaves the stored value alone.
template <primitive_type T>
void ext_node_primitive<T>::set_primitive_value(const internalized_object& o, const obj_ref& ref) const
{
    internalized_primitive<T> v(o.node(this));
    if (v.isnull() || !ref.cls() || !ref.ptr())
        return;
    // The same type id copies the value as it is (a compiled char into the
    // unsigned byte leaf, a long into the long long leaf).
    if (ref.cls()->clsid() == primitive_rules::kind_id<T>()) {
        v.value(primitive_rules::load<T>(ref.ptr()));
        return;
    }
    // A time_point has no conversion from another type, so a ref with a different id changes
    // nothing in that leaf.
    if constexpr (!is_time<T>) {
        // The cast fills value through a reference. Starting from the stored value means that a
        // cast which assigns nothing leaves the leaf unchanged.
        T value = v.value();
        cast_primitive_value<T>(value, ref);
        v.value(value);
    }
}

// Works on the raw bytes at p, with no handle and no null test. The size argument is unused, so p
// must point to a whole T. For a time_point, out keeps whatever the caller put there.
template <primitive_type T>
void ext_node_primitive<T>::to_bool(const char* p, std::size_t, bool& out) const
{
    if constexpr (!is_time<T>)
        out = primitive_rules::convert<bool>(primitive_rules::load<T>(p));
}

template <primitive_type T>
void ext_node_primitive<T>::to_double(const char* p, std::size_t, double& out) const
{
    if constexpr (!is_time<T>)
        out = primitive_rules::convert<double>(primitive_rules::load<T>(p));
}

// The reverse of to_bool(): converts first, then stores a T at p, which must have room for
// sizeof(T) bytes. The time-point leaf writes nothing.
template <primitive_type T>
void ext_node_primitive<T>::from_bool(char* p, std::size_t, bool b) const
{
    if constexpr (!is_time<T>)
        primitive_rules::store<T>(p, primitive_rules::convert<T>(b));
}

template <primitive_type T>
void ext_node_primitive<T>::from_double(char* p, std::size_t, double x) const
{
    if constexpr (!is_time<T>)
        primitive_rules::store<T>(p, primitive_rules::convert<T>(x));
}

// Nothing here checks the type behind out; the caller must supply room for a T. A null handle
// leaves out unwritten, so a caller that needs a defined result sets it beforehand.
template <primitive_type T>
void ext_node_primitive<T>::copy_value(const internalized_object& o, void* out) const
{
    const internalized_primitive<T> v(o.node(this));
    if (v.isnull() || !out)
        return;
    primitive_rules::store<T>(out, v.value());
}

// The mirror of set_primitive_value(): the same two routes, with ref now the destination.
template <primitive_type T>
void ext_node_primitive<T>::copy_value(const internalized_object& o, const obj_ref& ref) const
{
    const internalized_primitive<T> v(o.node(this));
    if (v.isnull() || !ref.cls() || !ref.ptr())
        return;
    if (ref.cls()->clsid() == primitive_rules::kind_id<T>()) {
        primitive_rules::store<T>(ref.ptr(), v.value());
        return;
    }
    // Here ref comes first because it is the target; the conversion goes from T to the type ref
    // describes.
    if constexpr (!is_time<T>)
        cast_primitive_value<T>(ref, v.value());
}

// ---- string leaves --------------------------------------------------------

template <class S>
const S& ext_node_string<S>::get(const internalized_object& o) const
{
    // Static because get() returns a reference: a local string would be gone before the caller
    // could read it. There is one such string per S.
    static const S empty;
    const internalized_string<S> v(o.node(this));
    // The caller gets the stored string itself, not a copy, so later setters show through the
    // reference and destroy() ends its validity.
    return v.isnull() ? empty : v.value();
}

template <class S>
void ext_node_string<S>::put(const internalized_object& o, const S& value) const
{
    internalized_string<S> v(o.node(this));
    // This is an assignment, so init() must already have constructed the string at this place.
    if (!v.isnull())
        v.value() = value;
}

template <class S>
void ext_node_string<S>::output(format& f, const internalized_object& o) const
{
    f.value(get(o));
}

template <class S>
void ext_node_string<S>::init(const internalized_object& o) const
{
    internalized_string<S>(o.node(this)).init();
}

// Each init() needs one matching destroy(): a string may own heap memory that is released only by
// its destructor.
template <class S>
void ext_node_string<S>::destroy(const internalized_object& o) const
{
    internalized_string<S>(o.node(this)).destroy();
}

template <class S>
void ext_node_string<S>::set_string(const internalized_object& o, const std::string& text) const
{
    internalized_string<S> v(o.node(this));
    if (v.isnull())
        return;
    if constexpr (std::is_same_v<S, std::string>) {
        v.value() = text;
    } else {
        S& s = v.value();
        s.clear();
        s.reserve(text.size());
        // The cast through signed char gives the same result whether or not plain char is signed.
        // The two UTF-8 bytes C3 A9 become two characters, -61 and -87 before widening, so
        // reserving text.size() is exact.
        for (const char c : text)
            s.push_back(static_cast<typename S::value_type>(static_cast<signed char>(c)));
    }
}

// A string leaf keeps the text any setter hands it: the digits read with a
// number, or the literal text read with a flag or null.
template <class S>
void ext_node_string<S>::set_double(const internalized_object& o, const std::string& text, long double) const
{
    set_string(o, text);
}

template <class S>
void ext_node_string<S>::set_long(const internalized_object& o, const std::string& text, long) const
{
    set_string(o, text);
}

template <class S>
void ext_node_string<S>::set_bool(const internalized_object& o, const std::string& text, bool) const
{
    set_string(o, text);
}

template <class S>
void ext_node_string<S>::set_null(const internalized_object& o, const std::string& text) const
{
    // Unlike unset(), this stores the text that was read for the null instead of emptying the
    // string.
    set_string(o, text);
}

template <class S>
void ext_node_string<S>::unset(const internalized_object& o) const
{
    internalized_string<S> v(o.node(this));
    if (!v.isnull())
        v.clear();
}

// out must point to a constructed S, because the string is assigned and not copied as bytes as in
// the primitive leaves.
template <class S>
void ext_node_string<S>::copy_value(const internalized_object& o, void* out) const
{
    const internalized_string<S> v(o.node(this));
    if (!v.isnull() && out)
        *static_cast<S*>(out) = v.value();
}

#define TREL_EXT_NODE_PRIMITIVE_INST(T) template class ext_node_primitive<T>;
// The header declares these instantiations extern, so other units rely on the ones made here. A
// type left out of the list would fail to link there.
TREL_PRIMITIVE_TYPES(TREL_EXT_NODE_PRIMITIVE_INST)
#undef TREL_EXT_NODE_PRIMITIVE_INST
template class ext_node_string<std::string>;
template class ext_node_string<std::wstring>;

} // namespace trel
