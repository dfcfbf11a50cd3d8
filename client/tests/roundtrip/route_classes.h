#pragma once
// The classes trel_route_writer stores by every route a class can reach a
// database by: a class of every member kind (two levels of bases, a class
// embedded by several, 8-bit members and arrays, lists, sets, hashed and
// ordered maps, fixed-size arrays of classes and of arrays, nested vectors,
// wide texts, long double, time points, a pointer and a reference), and the
// holders through which it is reached only by a pointer, an owning
// pointer, a vector of owning pointers, a reference, or as the base of
// another class.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "trel/rfx.h"

namespace rp {

struct spot {
    std::int32_t x = 0;
    std::int32_t y = 0;
    static void kmv_class_init(trel::cls<spot>& c)
    {
        c.member(&spot::x, "x");
        c.member(&spot::y, "y");
    }
    static inline trel::cls<spot> kmv_class{"rp::spot"};
};

struct tag {
    char code[3] = {};
    std::uint8_t bytes[2] = {};
    std::wstring label;
    static void kmv_class_init(trel::cls<tag>& c)
    {
        c.member(&tag::code, "code");
        c.member(&tag::bytes, "bytes");
        c.member(&tag::label, "label");
    }
    static inline trel::cls<tag> kmv_class{"rp::tag"};
};

struct root_base {
    long double weight = 0;
    trel::time_point at;
    spot origin;
    static void kmv_class_init(trel::cls<root_base>& c)
    {
        c.member(&root_base::weight, "weight");
        c.member(&root_base::at, "at");
        c.member(&root_base::origin, "origin");
    }
    static inline trel::cls<root_base> kmv_class{"rp::root_base"};
};

struct mid_base : root_base {
    std::list<std::string> notes;
    static void kmv_class_init(trel::cls<mid_base>& c)
    {
        c.base<root_base>();
        c.member(&mid_base::notes, "notes");
    }
    static inline trel::cls<mid_base> kmv_class{"rp::mid_base"};
};

struct item : mid_base {
    bool flag = false;
    char letter = 0;
    signed char i8 = 0;
    unsigned char u8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    wchar_t wc = 0;
    std::string s;
    std::wstring ws;
    spot corner;
    spot corners[2];
    tag tags[2];
    std::int32_t grid[2][3] = {};
    std::vector<std::vector<std::int32_t>> nested;
    std::set<std::int32_t> numbers;
    std::unordered_map<std::string, spot> hashed;
    std::map<std::int32_t, std::vector<spot>> by_key;
    std::vector<spot> spots;
    item* next = nullptr;
    trel::ref<item> link;
    static void kmv_class_init(trel::cls<item>& c)
    {
        c.base<mid_base>();
        c.member(&item::flag, "flag");
        c.member(&item::letter, "letter");
        c.member(&item::i8, "i8");
        c.member(&item::u8, "u8");
        c.member(&item::i16, "i16");
        c.member(&item::u16, "u16");
        c.member(&item::i32, "i32");
        c.member(&item::u32, "u32");
        c.member(&item::i64, "i64");
        c.member(&item::u64, "u64");
        c.member(&item::f, "f");
        c.member(&item::d, "d");
        c.member(&item::wc, "wc");
        c.member(&item::s, "s");
        c.member(&item::ws, "ws");
        c.member(&item::corner, "corner");
        c.member(&item::corners, "corners");
        c.member(&item::tags, "tags");
        c.member(&item::grid, "grid");
        c.member(&item::nested, "nested");
        c.member(&item::numbers, "numbers");
        c.member(&item::hashed, "hashed");
        c.member(&item::by_key, "by_key");
        c.member(&item::spots, "spots");
        c.member(&item::next, "next");
        c.member(&item::link, "link");
    }
    static inline trel::cls<item> kmv_class{"rp::item"};
};

struct by_pointer {
    item* target = nullptr;
    static void kmv_class_init(trel::cls<by_pointer>& c) { c.member(&by_pointer::target, "target"); }
    static inline trel::cls<by_pointer> kmv_class{"rp::by_pointer"};
};

struct by_owner {
    std::unique_ptr<item> target;
    static void kmv_class_init(trel::cls<by_owner>& c) { c.member(&by_owner::target, "target"); }
    static inline trel::cls<by_owner> kmv_class{"rp::by_owner"};
};

struct by_owners {
    std::vector<std::unique_ptr<item>> targets;
    static void kmv_class_init(trel::cls<by_owners>& c) { c.member(&by_owners::targets, "targets"); }
    static inline trel::cls<by_owners> kmv_class{"rp::by_owners"};
};

struct by_ref {
    trel::ref<item> target;
    static void kmv_class_init(trel::cls<by_ref>& c) { c.member(&by_ref::target, "target"); }
    static inline trel::cls<by_ref> kmv_class{"rp::by_ref"};
};

struct derived : item {
    std::int32_t extra = 0;
    static void kmv_class_init(trel::cls<derived>& c)
    {
        c.base<item>();
        c.member(&derived::extra, "extra");
    }
    static inline trel::cls<derived> kmv_class{"rp::derived"};
};

} // namespace rp
