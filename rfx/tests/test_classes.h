#pragma once
// Reflected classes shared by the reflection tests.

#include <string>

#include "trel/rfx.h"

namespace rfx_test {

// grandchild derives from left and parent; parent derives from mixin and
// grandparent, so the grandparent part lies inside the second base of the
// second base of a grandchild.
struct grandparent {
    virtual ~grandparent() = default;
    int g = 1;
    static trel::cls<grandparent> kmv_class;
    static void kmv_class_init(trel::cls<grandparent>& c);
};

struct mixin {
    virtual ~mixin() = default;
    long m = 2;
    static trel::cls<mixin> kmv_class;
    static void kmv_class_init(trel::cls<mixin>& c);
};

struct parent : mixin, grandparent {
    int p = 3;
    static trel::cls<parent> kmv_class;
    static void kmv_class_init(trel::cls<parent>& c);
};

struct left {
    virtual ~left() = default;
    double l = 4;
    static trel::cls<left> kmv_class;
    static void kmv_class_init(trel::cls<left>& c);
};

struct grandchild : left, parent {
    int c = 5;
    static trel::cls<grandchild> kmv_class;
    static void kmv_class_init(trel::cls<grandchild>& c);
};

struct unrelated {
    virtual ~unrelated() = default;
    static trel::cls<unrelated> kmv_class;
    static void kmv_class_init(trel::cls<unrelated>&) {}
};

// Single inheritance without virtual functions, declared the header way: the
// inline descriptor is constructed once however many files include this.
struct plain_base {
    int a = 0;
    static void kmv_class_init(trel::cls<plain_base>& c) { c.member(&plain_base::a, "a"); }
    static inline trel::cls<plain_base> kmv_class{"rfx_test::plain_base"};
};

struct plain_derived : plain_base {
    int b = 0;
    static void kmv_class_init(trel::cls<plain_derived>& c)
    {
        c.base<plain_base>();
        c.member(&plain_derived::b, "b");
    }
    static inline trel::cls<plain_derived> kmv_class{"rfx_test::plain_derived"};
};

// A class without a class-init function of its own.
struct value_type {
    int v = 0;
};
struct value_type_init {
    static void kmv_class_init(trel::cls<value_type>& c) { c.member(&value_type::v, "_v"); }
};
extern trel::cls<value_type> value_type_descriptor;

} // namespace rfx_test
