/*
 * Plain structs that describe themselves to the reflection layer: each has a static kmv_class_init
 * that hands its data members, as member pointers with a name, to the trel::cls object kept in its
 * static kmv_class. Tests and fuzz targets pass that object to the serializer registry, or to a
 * read as the expected class. The statics are inline, so every translation unit that includes this
 * header shares one descriptor per class.
 */
#pragma once
// Reflected classes of the binary serializer tests.

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "trel/rfx.h"

namespace srltest {

struct target {
    int v = 0;
    // Not owned: target has no destructor, so destroying one leaves the object behind next alone.
    target* next = nullptr;
    static void kmv_class_init(trel::cls<target>& c)
    {
        c.member(&target::v, "v");
        c.member(&target::next, "next");
    }
    static inline trel::cls<target> kmv_class{"srltest::target"};
};

struct ints {
    std::vector<int> values;
    static void kmv_class_init(trel::cls<ints>& c) { c.member(&ints::values, "values"); }
    static inline trel::cls<ints> kmv_class{"srltest::ints"};
};

struct texts {
    std::string narrow;
    std::wstring wide;
    static void kmv_class_init(trel::cls<texts>& c)
    {
        c.member(&texts::narrow, "narrow");
        c.member(&texts::wide, "wide");
    }
    static inline trel::cls<texts> kmv_class{"srltest::texts"};
};

struct point {
    int x = 0;
    int y = 0;
    // Orders by x, then y, which std::set<point> in all_kinds needs: {1, 5} comes before {2, 0},
    // and {1, 2} before {1, 5}. Neither of two points is less exactly when operator== holds.
    bool operator<(const point& o) const { return x != o.x ? x < o.x : y < o.y; }
    bool operator==(const point&) const = default;
    static void kmv_class_init(trel::cls<point>& c)
    {
        c.member(&point::x, "x");
        c.member(&point::y, "y");
    }
    static inline trel::cls<point> kmv_class{"srltest::point"};
};

// One member of every kind of leaf.
struct all_kinds {
    bool flag = false;
    int count = 0;
    double ratio = 0;
    std::string name;
    std::vector<int> numbers;
    std::list<std::string> words;
    std::set<point> points;
    std::map<int, std::string> names;
    target* ptr = nullptr;
    trel::ref<target> ref;
    point at;
    std::vector<target*> targets;
    static void kmv_class_init(trel::cls<all_kinds>& c)
    {
        c.member(&all_kinds::flag, "flag");
        c.member(&all_kinds::count, "count");
        c.member(&all_kinds::ratio, "ratio");
        c.member(&all_kinds::name, "name");
        c.member(&all_kinds::numbers, "numbers");
        c.member(&all_kinds::words, "words");
        c.member(&all_kinds::points, "points");
        c.member(&all_kinds::names, "names");
        c.member(&all_kinds::ptr, "ptr");
        c.member(&all_kinds::ref, "ref");
        c.member(&all_kinds::at, "at");
        c.member(&all_kinds::targets, "targets");
    }
    static inline trel::cls<all_kinds> kmv_class{"srltest::all_kinds"};
};

} // namespace srltest
