#pragma once
// Every field of the objects of the route classes (route_classes.h) as
// text, for two programs: the one that stores them with its own class
// definitions, and one built on the headers "print class -l=c++" writes
// for them. The functions are templates over what they print, so that the
// same text comes of a std::list and the std::vector a header declares in
// its place, of an unordered map and a std::map (entries sorted by their
// text), of a char and an unsigned char (each 8-bit value as its byte).
// Numbers print as their bytes, so every NaN, -0.0 and long double is
// compared exactly; pointers, owning pointers and references print the id
// of their target.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "client/odb.h"
#include "trel/rfx.h"

namespace route_dump {

// The connection whose model knows the objects' ids.
inline trel::odb*& connection()
{
    static trel::odb* db = nullptr;
    return db;
}

template <class T>
std::string id_of(const T* p)
{
    if (!p)
        return "null";
    const trel::obj_id id = connection()->objectid(trel::obj_ref(&trel::cls_reg::get_cls_base<T>(), const_cast<T*>(p)));
    std::ostringstream out;
    out << id;
    return out.str();
}

inline std::string bytes_of(const void* p, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

template <class T>
struct is_sequence : std::false_type {};
template <class T, class A>
struct is_sequence<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_mapping : std::false_type {};
template <class T>
struct is_unique : std::false_type {};
template <class T>
struct is_unique<std::unique_ptr<T>> : std::true_type {};
template <class T>
struct is_ref : std::false_type {};
template <class T>
struct is_ref<trel::ref<T>> : std::true_type {};

// Classes print through fields(out, object), found by argument lookup in
// the classes' namespace.
template <class T>
void value(std::ostream& out, const T& v);

template <class T>
void value(std::ostream& out, const T& v)
{
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, std::string>) {
        out << "s" << v.size() << ":" << bytes_of(v.data(), v.size());
    } else if constexpr (std::is_same_v<U, std::wstring>) {
        out << "w" << v.size() << ":";
        for (const wchar_t c : v)
            out << static_cast<std::uint32_t>(c) << ".";
    } else if constexpr (std::is_same_v<U, bool>) {
        out << (v ? "true" : "false");
    } else if constexpr (std::is_integral_v<U> && sizeof(U) == 1) {
        out << static_cast<unsigned>(static_cast<unsigned char>(v));
    } else if constexpr (std::is_same_v<U, wchar_t>) {
        out << static_cast<std::uint32_t>(v);
    } else if constexpr (std::is_integral_v<U>) {
        out << v;
    } else if constexpr (std::is_same_v<U, long double>) {
        out << "ld:" << bytes_of(&v, 10);
    } else if constexpr (std::is_floating_point_v<U>) {
        out << "f" << sizeof(U) << ":" << bytes_of(&v, sizeof(U));
    } else if constexpr (std::is_same_v<U, std::chrono::system_clock::time_point>) {
        out << "t:" << std::chrono::duration_cast<std::chrono::nanoseconds>(v.time_since_epoch()).count();
    } else if constexpr (std::is_pointer_v<U>) {
        out << "p:" << id_of(v);
    } else if constexpr (is_unique<U>::value) {
        out << "u:" << id_of(v.get());
    } else if constexpr (is_ref<U>::value) {
        out << "r:" << v.object_id();
    } else if constexpr (std::is_array_v<U>) {
        out << "[";
        for (const auto& item : v) {
            value(out, item);
            out << ",";
        }
        out << "]";
    } else if constexpr (requires { typename U::key_type; typename U::mapped_type; }) {
        // Maps of either kind: entries in the order of their text.
        std::multiset<std::string> entries;
        for (const auto& [k, x] : v) {
            std::ostringstream e;
            value(e, k);
            e << "=>";
            value(e, x);
            entries.insert(e.str());
        }
        out << "{";
        for (const std::string& e : entries)
            out << e << ",";
        out << "}";
    } else if constexpr (requires { v.begin(); v.end(); v.size(); }) {
        // Sequences of any kind, in their order.
        out << "[";
        for (const auto& item : v) {
            value(out, item);
            out << ",";
        }
        out << "]";
    } else {
        out << "{";
        fields(out, v);
        out << "}";
    }
}

template <class T>
void field(std::ostream& out, const char* name, const T& v)
{
    out << name << "=";
    value(out, v);
    out << " ";
}

} // namespace route_dump

namespace rp {

// The fields of each route class, bases first.
template <class Spot>
auto fields(std::ostream& out, const Spot& s) -> decltype(s.x, s.y, void())
{
    route_dump::field(out, "x", s.x);
    route_dump::field(out, "y", s.y);
}

template <class Tag>
auto fields(std::ostream& out, const Tag& t) -> decltype(t.code, t.bytes, t.label, void())
{
    route_dump::field(out, "code", t.code);
    route_dump::field(out, "bytes", t.bytes);
    route_dump::field(out, "label", t.label);
}

template <class RootBase>
void root_base_fields(std::ostream& out, const RootBase& b)
{
    route_dump::field(out, "weight", b.weight);
    route_dump::field(out, "at", b.at);
    route_dump::field(out, "origin", b.origin);
}

template <class MidBase>
void mid_base_fields(std::ostream& out, const MidBase& b)
{
    root_base_fields(out, b);
    route_dump::field(out, "notes", b.notes);
}

template <class Item>
void item_fields(std::ostream& out, const Item& i)
{
    mid_base_fields(out, i);
    route_dump::field(out, "flag", i.flag);
    route_dump::field(out, "letter", i.letter);
    route_dump::field(out, "i8", i.i8);
    route_dump::field(out, "u8", i.u8);
    route_dump::field(out, "i16", i.i16);
    route_dump::field(out, "u16", i.u16);
    route_dump::field(out, "i32", i.i32);
    route_dump::field(out, "u32", i.u32);
    route_dump::field(out, "i64", i.i64);
    route_dump::field(out, "u64", i.u64);
    route_dump::field(out, "f", i.f);
    route_dump::field(out, "d", i.d);
    route_dump::field(out, "wc", i.wc);
    route_dump::field(out, "s", i.s);
    route_dump::field(out, "ws", i.ws);
    route_dump::field(out, "corner", i.corner);
    route_dump::field(out, "corners", i.corners);
    route_dump::field(out, "tags", i.tags);
    route_dump::field(out, "grid", i.grid);
    route_dump::field(out, "nested", i.nested);
    route_dump::field(out, "numbers", i.numbers);
    route_dump::field(out, "hashed", i.hashed);
    route_dump::field(out, "by_key", i.by_key);
    route_dump::field(out, "spots", i.spots);
    route_dump::field(out, "next", i.next);
    route_dump::field(out, "link", i.link);
}

} // namespace rp

namespace route_dump {

// One line per object: its class, its id and its fields.
template <class T, class Fields>
std::string line(const char* cls, const T& object, Fields fields)
{
    std::ostringstream out;
    out << cls << " " << id_of(&object) << " ";
    fields(out, object);
    out << "\n";
    return out.str();
}

// The objects of the route classes, as dump lines by id. Holder, Owner,
// Owners, Ref and Derived are the holder classes of the routes.
template <class Item, class Holder, class Owner, class Owners, class Ref, class Derived>
struct route_lines {
    static std::string of_item(const Item& i)
    {
        return line("rp::item", i, [](std::ostream& out, const Item& x) { rp::item_fields(out, x); });
    }
    static std::string of_derived(const Derived& d)
    {
        return line("rp::derived", d, [](std::ostream& out, const Derived& x) {
            rp::item_fields(out, x);
            field(out, "extra", x.extra);
        });
    }
    static std::string of_holder(const Holder& h)
    {
        return line("rp::by_pointer", h, [](std::ostream& out, const Holder& x) { field(out, "target", x.target); });
    }
    static std::string of_owner(const Owner& h)
    {
        return line("rp::by_owner", h, [](std::ostream& out, const Owner& x) { field(out, "target", x.target); });
    }
    static std::string of_owners(const Owners& h)
    {
        return line("rp::by_owners", h, [](std::ostream& out, const Owners& x) { field(out, "targets", x.targets); });
    }
    static std::string of_ref(const Ref& h)
    {
        return line("rp::by_ref", h, [](std::ostream& out, const Ref& x) { field(out, "target", x.target); });
    }
};

} // namespace route_dump
