#pragma once
// The classes of the seeding program's "kinds" run: a member of every kind a
// class description can carry (each primitive, narrow and wide strings, a
// time point, sequences of each container type, maps ordered and hashed, a
// fixed array, nested containers, a reference, a pointer, an object id and
// an embedded class), a class embedded by two stored classes (in a vector by
// one, in a map by the other) and never stored on its own, and a base class.
// The generated-code tests compile the header that "print class" writes for
// them and read the stored objects back through it (kinds_dump.h prints
// both alike).

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "trel/rfx.h"

namespace kinds {

struct Stamp {
    std::int64_t at = 0;
    std::string by;

    static void kmv_class_init(trel::cls<Stamp>& c)
    {
        c.member(&Stamp::at, "at");
        c.member(&Stamp::by, "by");
    }
    static inline trel::cls<Stamp> kmv_class{"kinds::Stamp"};
};

struct Base {
    virtual ~Base() = default;
    std::string name;

    static void kmv_class_init(trel::cls<Base>& c) { c.member(&Base::name, "name"); }
    static inline trel::cls<Base> kmv_class{"kinds::Base"};
};

struct Left : Base {
    std::vector<Stamp> stamps;

    static void kmv_class_init(trel::cls<Left>& c)
    {
        c.base<Base>();
        c.member(&Left::stamps, "stamps");
    }
    static inline trel::cls<Left> kmv_class{"kinds::Left"};
};

struct Right {
    std::map<std::string, Stamp> stamps;

    static void kmv_class_init(trel::cls<Right>& c) { c.member(&Right::stamps, "stamps"); }
    static inline trel::cls<Right> kmv_class{"kinds::Right"};
};

struct Every {
    bool b = false;
    char c = 0;
    signed char sc = 0;
    unsigned char uc = 0;
    wchar_t wc = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned int ui = 0;
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    trel::time_point t;
    std::string str;
    std::wstring wstr;
    std::vector<std::int32_t> v;
    std::list<std::string> li;
    std::set<std::int32_t> st;
    std::map<std::string, std::int32_t> m;
    std::unordered_map<std::int32_t, std::string> um;
    std::int32_t arr[3] = {};
    std::vector<std::vector<std::int32_t>> nested;
    trel::ref<Left> r;
    Left* p = nullptr;
    trel::obj_id id;
    Stamp embedded;

    static void kmv_class_init(trel::cls<Every>& c)
    {
        c.member(&Every::b, "b");
        c.member(&Every::c, "c");
        c.member(&Every::sc, "sc");
        c.member(&Every::uc, "uc");
        c.member(&Every::wc, "wc");
        c.member(&Every::s, "s");
        c.member(&Every::us, "us");
        c.member(&Every::i, "i");
        c.member(&Every::ui, "ui");
        c.member(&Every::l, "l");
        c.member(&Every::ul, "ul");
        c.member(&Every::ll, "ll");
        c.member(&Every::ull, "ull");
        c.member(&Every::f, "f");
        c.member(&Every::d, "d");
        c.member(&Every::ld, "ld");
        c.member(&Every::t, "t");
        c.member(&Every::str, "str");
        c.member(&Every::wstr, "wstr");
        c.member(&Every::v, "v");
        c.member(&Every::li, "li");
        c.member(&Every::st, "st");
        c.member(&Every::m, "m");
        c.member(&Every::um, "um");
        c.member(&Every::arr, "arr");
        c.member(&Every::nested, "nested");
        c.member(&Every::r, "r");
        c.member(&Every::p, "p");
        c.member(&Every::id, "id");
        c.member(&Every::embedded, "embedded");
    }
    static inline trel::cls<Every> kmv_class{"kinds::Every"};
};

} // namespace kinds
