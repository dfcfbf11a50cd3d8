/*
 * Declares small structs that register themselves for reflection, each with a particular shape:
 * bases, containers, pointers, versions, recursion or an abstract class. In each struct a static
 * kmv_class_init passes the bases and members to a trel::cls descriptor, and the static kmv_class
 * holds that descriptor under a string id. Nothing here calls the init functions. The descriptors
 * are inline, so several test sources can include the header and share one object per class.
 * Member names and ids are plain strings and have to be kept in step with the tests by hand.
 */
#pragma once
// Reflected classes for the flattening and description tests.

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "trel/rfx.h"

namespace desc_test {

// The worked example: P::A with a base B (b1) and members x, s, v. Members are
// declared to the registry in another order than they lie in memory.
struct B {
    int b1 = 0;
    static void kmv_class_init(trel::cls<B>& c) { c.member(&B::b1, "b1"); }
    // The id does not follow the C++ scope: the struct is desc_test::B but is known to the
    // registry as P::B.
    static inline trel::cls<B> kmv_class{"P::B"};
};

struct A : B {
    int x = 0;
    std::string s;
    std::vector<int> v;
    static void kmv_class_init(trel::cls<A>& c)
    {
        c.base<B>();
        // Memory holds b1, x, s, v while the registry hears v, s, x. Code that wants layout order
        // cannot rely on registration order, and sorting these lines would lose that case.
        c.member(&A::v, "v");
        c.member(&A::s, "s");
        c.member(&A::x, "x");
    }
    static inline trel::cls<A> kmv_class{"P::A"};
};

struct X;
struct Y {
    int y = 0;
    static void kmv_class_init(trel::cls<Y>& c) { c.member(&Y::y, "y"); }
    static inline trel::cls<Y> kmv_class{"desc_test::Y"};
};

struct XB {
    double d = 0;
    static void kmv_class_init(trel::cls<XB>& c) { c.member(&XB::d, "d"); }
    static inline trel::cls<XB> kmv_class{"desc_test::XB"};
};

struct X : XB {
    std::list<std::string> names;
    static void kmv_class_init(trel::cls<X>& c)
    {
        c.base<XB>();
        c.member(&X::names, "names");
    }
    static inline trel::cls<X> kmv_class{"desc_test::X"};
};

// Fixed-size array, pointer, smart reference, map, set and an obj_ref.
struct kinds {
    // Three characters without a terminating zero, so this is an array of exactly three items and
    // not a C string.
    char code[3] = {'a', 'b', 'c'};
    X* px = nullptr;
    trel::ref<Y> ry;
    // The values are whole X objects, so the description has to go on into X, its base and its
    // list, whereas px leads to X only through a pointer.
    std::map<std::string, X> by_name;
    std::set<int> ids;
    trel::obj_ref any;
    static void kmv_class_init(trel::cls<kinds>& c)
    {
        c.member(&kinds::code, "code");
        c.member(&kinds::px, "px");
        c.member(&kinds::ry, "ry");
        c.member(&kinds::by_name, "by_name");
        c.member(&kinds::ids, "ids");
        c.member(&kinds::any, "any");
    }
    static inline trel::cls<kinds> kmv_class{"desc_test::kinds"};
};

// Pointers and references inside container items.
struct with_ptrs {
    std::vector<X*> xs;
    std::map<int, trel::ref<Y>> refs;
    static void kmv_class_init(trel::cls<with_ptrs>& c)
    {
        c.member(&with_ptrs::xs, "xs");
        c.member(&with_ptrs::refs, "refs");
    }
    static inline trel::cls<with_ptrs> kmv_class{"desc_test::with_ptrs"};
};

// Two bases listed in the other order than their parts lie in memory.
struct first_part {
    long f = 0;
    static void kmv_class_init(trel::cls<first_part>& c) { c.member(&first_part::f, "f"); }
    static inline trel::cls<first_part> kmv_class{"desc_test::first_part"};
};
struct second_part {
    short g = 0;
    static void kmv_class_init(trel::cls<second_part>& c) { c.member(&second_part::g, "g"); }
    static inline trel::cls<second_part> kmv_class{"desc_test::second_part"};
};
struct two_bases : first_part, second_part {
    char h = 0;
    static void kmv_class_init(trel::cls<two_bases>& c)
    {
        // The reverse of the order in the struct head. The members differ in size (long, short,
        // char), so a mixed-up offset is easier to notice.
        c.base<second_part>();
        c.base<first_part>();
        c.member(&two_bases::h, "h");
    }
    static inline trel::cls<two_bases> kmv_class{"desc_test::two_bases"};
};

// An embedded class whose own base carries the member: paths x.B::y.
struct holder {
    // Stands in front of inner so that inner does not begin at offset 0. An offset inside X must
    // then be added to that of inner itself.
    int before = 0;
    X inner;
    static void kmv_class_init(trel::cls<holder>& c)
    {
        c.member(&holder::before, "before");
        c.member(&holder::inner, "inner");
    }
    static inline trel::cls<holder> kmv_class{"desc_test::holder"};
};

// The example class of the describing rules.
struct uses {
    int n = 0;
    std::vector<std::string> words;
    std::map<std::string, X> xs;
    X* px = nullptr;
    trel::ref<Y> ry;
    static void kmv_class_init(trel::cls<uses>& c)
    {
        c.member(&uses::n, "n");
        c.member(&uses::words, "words");
        c.member(&uses::xs, "xs");
        c.member(&uses::px, "px");
        c.member(&uses::ry, "ry");
    }
    static inline trel::cls<uses> kmv_class{"desc_test::uses"};
};

struct self_ptr {
    // The class refers to itself through a pointer, so its size is finite, but code that follows
    // pointed-to classes must stop at one it has already met.
    self_ptr* next = nullptr;
    static void kmv_class_init(trel::cls<self_ptr>& c) { c.member(&self_ptr::next, "next"); }
    static inline trel::cls<self_ptr> kmv_class{"desc_test::self_ptr"};
};

// Holds a vector of itself: describable, not flattenable.
struct tree {
    int value = 0;
    // The vector may name tree before the struct is complete. Expanding items in place would never
    // end, since each child has children again; a description can refer back to the class by its
    // id.
    std::vector<tree> children;
    static void kmv_class_init(trel::cls<tree>& c)
    {
        c.member(&tree::value, "value");
        c.member(&tree::children, "children");
    }
    static inline trel::cls<tree> kmv_class{"desc_test::tree"};
};

// Versioned classes.
struct v_base {
    int a = 0;
    static void kmv_class_init(trel::cls<v_base>& c)
    {
        // The three versioned classes carry different numbers, 2 for this base, 5 for v_part and 3
        // for the class that contains both, so taking one for another shows up.
        c.set_version(2);
        c.member(&v_base::a, "a");
    }
    static inline trel::cls<v_base> kmv_class{"desc_test::v_base"};
};
struct v_part {
    int p = 0;
    static void kmv_class_init(trel::cls<v_part>& c)
    {
        c.set_version(5);
        c.member(&v_part::p, "p");
    }
    static inline trel::cls<v_part> kmv_class{"desc_test::v_part"};
};
struct versioned : v_base {
    v_part part;
    std::vector<int> list;
    static void kmv_class_init(trel::cls<versioned>& c)
    {
        c.set_version(3);
        c.base<v_base>();
        c.member(&versioned::part, "part");
        c.member(&versioned::list, "list");
    }
    static inline trel::cls<versioned> kmv_class{"desc_test::versioned"};
};

// Containers of containers.
struct nested {
    std::vector<std::vector<int>> grid;
    std::map<std::string, std::vector<int>> lists;
    // Three container levels, vector, map and set, before the string items are reached. The flat
    // vector beside it is the plain case with one level.
    std::vector<std::map<int, std::set<std::string>>> deep;
    std::vector<int> flat;
    static void kmv_class_init(trel::cls<nested>& c)
    {
        c.member(&nested::grid, "grid");
        c.member(&nested::lists, "lists");
        c.member(&nested::deep, "deep");
        c.member(&nested::flat, "flat");
    }
    static inline trel::cls<nested> kmv_class{"desc_test::nested"};
};

// No instance can be made of it.
struct abstract_shape {
    virtual ~abstract_shape() = default;
    virtual double area() const = 0;
    int sides = 0;
    // Registering a member needs only a pointer to it and no object, so a class with a pure
    // virtual function can still have a descriptor.
    static void kmv_class_init(trel::cls<abstract_shape>& c) { c.member(&abstract_shape::sides, "sides"); }
    static inline trel::cls<abstract_shape> kmv_class{"desc_test::abstract_shape"};
};

} // namespace desc_test
