// The post-read walk over values that share an address: an object, its base
// part at offset 0 and its first member. Each is walked, and its hook run,
// as the class it is reached as; cycles end whatever the model answers.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "rfx/objects/default_object_model.h"
#include "rfx/objects/object_model.h"
#include "trel/rfx.h"

namespace rfx_walk_test {

// Counts the runs of its hook.
struct mark {
    int hooks = 0;
    void after_read() { ++hooks; }
    static void kmv_class_init(trel::cls<mark>& c) { c.set_post_internalize(&mark::after_read); }
    static inline trel::cls<mark> kmv_class{"rfx_walk_test::mark"};
};

// Its first member lies at its own address.
struct inner {
    mark a;
    mark b;
    int hooks = 0;
    void after_read() { ++hooks; }
    static void kmv_class_init(trel::cls<inner>& c)
    {
        c.member(&inner::a, "a");
        c.member(&inner::b, "b");
        c.set_post_internalize(&inner::after_read);
    }
    static inline trel::cls<inner> kmv_class{"rfx_walk_test::inner"};
};

// Its first member, with a hook of its own, lies at its address, and that
// member's first member too.
struct outer {
    inner in;
    mark tail;
    int hooks = 0;
    void after_read() { ++hooks; }
    static void kmv_class_init(trel::cls<outer>& c)
    {
        c.member(&outer::in, "in");
        c.member(&outer::tail, "tail");
        c.set_post_internalize(&outer::after_read);
    }
    static inline trel::cls<outer> kmv_class{"rfx_walk_test::outer"};
};

// A base with a hook, at offset 0 of the class derived from it; polymorphic,
// so that a pointer to it reaches the derived object.
struct base_part {
    virtual ~base_part() = default;
    mark m;
    int hooks = 0;
    void after_read() { ++hooks; }
    static void kmv_class_init(trel::cls<base_part>& c)
    {
        c.member(&base_part::m, "m");
        c.set_post_internalize(&base_part::after_read);
    }
    static inline trel::cls<base_part> kmv_class{"rfx_walk_test::base_part"};
};

struct derived : base_part {
    mark own;
    int derived_hooks = 0;
    void after_derived_read() { ++derived_hooks; }
    static void kmv_class_init(trel::cls<derived>& c)
    {
        c.base<base_part>();
        c.member(&derived::own, "own");
        c.set_post_internalize(&derived::after_derived_read);
    }
    static inline trel::cls<derived> kmv_class{"rfx_walk_test::derived"};
};

// A pointer at offset 0: the field and the object share the address.
struct linked {
    linked* next = nullptr;
    std::vector<mark> marks = std::vector<mark>(2);
    int hooks = 0;
    void after_read() { ++hooks; }
    static void kmv_class_init(trel::cls<linked>& c)
    {
        c.member(&linked::next, "next");
        c.member(&linked::marks, "marks");
        c.set_post_internalize(&linked::after_read);
    }
    static inline trel::cls<linked> kmv_class{"rfx_walk_test::linked"};
};

// Plain data: no hook anywhere and nothing to follow.
struct plain {
    int n = 0;
    std::string s;
    std::vector<int> v{1, 2};
    std::map<std::string, int> m{{"a", 1}};
    static void kmv_class_init(trel::cls<plain>& c)
    {
        c.member(&plain::n, "n");
        c.member(&plain::s, "s");
        c.member(&plain::v, "v");
        c.member(&plain::m, "m");
    }
    static inline trel::cls<plain> kmv_class{"rfx_walk_test::plain"};
};

// A hook two containers deep.
struct nested_mark {
    std::vector<std::map<int, mark>> deep = std::vector<std::map<int, mark>>(1, std::map<int, mark>{{1, mark{}}});
    static void kmv_class_init(trel::cls<nested_mark>& c) { c.member(&nested_mark::deep, "deep"); }
    static inline trel::cls<nested_mark> kmv_class{"rfx_walk_test::nested_mark"};
};

// No hook, but a pointer: what it points at may have one.
struct with_pointer {
    plain* p = nullptr;
    static void kmv_class_init(trel::cls<with_pointer>& c) { c.member(&with_pointer::p, "p"); }
    static inline trel::cls<with_pointer> kmv_class{"rfx_walk_test::with_pointer"};
};

// Holds values of its own class; no hook.
struct tree {
    std::vector<tree> kids;
    int n = 0;
    static void kmv_class_init(trel::cls<tree>& c)
    {
        c.member(&tree::kids, "kids");
        c.member(&tree::n, "n");
    }
    static inline trel::cls<tree> kmv_class{"rfx_walk_test::tree"};
};

// Two classes that hold each other; the only hook is reached from cycle_b
// through cycle_a.
struct cycle_b;
struct cycle_a {
    std::vector<cycle_b> bs;
    mark m;
    static void kmv_class_init(trel::cls<cycle_a>& c);
    static trel::cls<cycle_a> kmv_class;
};
struct cycle_b {
    std::vector<cycle_a> as;
    static void kmv_class_init(trel::cls<cycle_b>& c);
    static trel::cls<cycle_b> kmv_class;
};
void cycle_a::kmv_class_init(trel::cls<cycle_a>& c)
{
    c.member(&cycle_a::bs, "bs");
    c.member(&cycle_a::m, "m");
}
void cycle_b::kmv_class_init(trel::cls<cycle_b>& c) { c.member(&cycle_b::as, "as"); }
trel::cls<cycle_a> cycle_a::kmv_class{"rfx_walk_test::cycle_a"};
trel::cls<cycle_b> cycle_b::kmv_class{"rfx_walk_test::cycle_b"};

// Plain until a test gives it a hook.
struct late {
    int n = 0;
    static void kmv_class_init(trel::cls<late>& c) { c.member(&late::n, "n"); }
    static inline trel::cls<late> kmv_class{"rfx_walk_test::late"};
};

struct late_holder {
    std::vector<late> items = std::vector<late>(3);
    static void kmv_class_init(trel::cls<late_holder>& c) { c.member(&late_holder::items, "items"); }
    static inline trel::cls<late_holder> kmv_class{"rfx_walk_test::late_holder"};
};

// Keeps the addresses it is asked about, as most models do.
class address_model : public trel::object_model {
public:
    bool post_intl(void* p) override { return _seen.insert(p).second; }

private:
    std::unordered_set<void*> _seen;
};

// Answers that every address is new, as a model that keeps nothing does.
class forgetful_model : public trel::object_model {
public:
    bool post_intl(void*) override { return true; }
};

// Counts what it is asked, and keeps the addresses.
class counting_model : public trel::object_model {
public:
    bool post_intl(void* p) override
    {
        ++asked;
        seen.insert(p);
        return true;
    }
    int asked = 0;
    std::unordered_set<void*> seen;
};

struct walk_case {
    const char* name;
    // Builds the values, walks them with the model and checks the hooks.
    std::function<void(trel::object_model&)> run;
};

TEST(post_walk, values_at_one_address_are_each_walked_as_their_class)
{
    const walk_case cases[] = {
        {"first member with members of its own",
         [](trel::object_model& m) {
             outer o;
             outer::kmv_class.post_internalize(m, &o);
             EXPECT_EQ(o.hooks, 1);
             EXPECT_EQ(o.in.hooks, 1);
             EXPECT_EQ(o.in.a.hooks, 1);
             EXPECT_EQ(o.in.b.hooks, 1);
             EXPECT_EQ(o.tail.hooks, 1);
         }},
        {"base with a hook at offset 0",
         [](trel::object_model& m) {
             derived d;
             derived::kmv_class.post_internalize(m, &d);
             EXPECT_EQ(d.derived_hooks, 1);
             EXPECT_EQ(d.hooks, 1);
             EXPECT_EQ(d.m.hooks, 1);
             EXPECT_EQ(d.own.hooks, 1);
         }},
        {"object reached through a pointer declared as its base",
         [](trel::object_model& m) {
             derived d;
             base_part* p = &d;
             trel::cls_reg::get_cls<base_part*>().post_internalize(m, &p);
             EXPECT_EQ(d.derived_hooks, 1);
             EXPECT_EQ(d.hooks, 1);
             EXPECT_EQ(d.m.hooks, 1);
         }},
        {"cycle through pointers at offset 0",
         [](trel::object_model& m) {
             linked x, y;
             x.next = &y;
             y.next = &x;
             linked::kmv_class.post_internalize(m, &x);
             // x is reached again through y: its hook runs there too, its
             // members are not walked again.
             EXPECT_EQ(x.hooks, 2);
             EXPECT_EQ(y.hooks, 1);
             for (const linked* l : {&x, &y})
                 for (const mark& k : l->marks)
                     EXPECT_EQ(k.hooks, 1);
         }},
        {"object that points at itself",
         [](trel::object_model& m) {
             linked x;
             x.next = &x;
             linked::kmv_class.post_internalize(m, &x);
             EXPECT_EQ(x.hooks, 2);
             EXPECT_EQ(x.marks[0].hooks, 1);
         }},
    };
    const std::function<std::unique_ptr<trel::object_model>()> models[] = {
        [] { return std::make_unique<trel::default_object_model>(); },
        [] { return std::make_unique<address_model>(); },
        [] { return std::make_unique<forgetful_model>(); },
    };
    for (const walk_case& c : cases) {
        for (std::size_t i = 0; i < std::size(models); ++i) {
            SCOPED_TRACE(std::string(c.name) + ", model " + std::to_string(i));
            const std::unique_ptr<trel::object_model> m = models[i]();
            c.run(*m);
        }
    }
}

TEST(post_walk, a_second_walk_in_one_reading_runs_only_the_hooks)
{
    // The model remembers what the first walk handled; the second one stops
    // at the object, whatever class it enters it as.
    derived d;
    trel::default_object_model m;
    derived::kmv_class.post_internalize(m, &d);
    derived::kmv_class.post_internalize(m, &d);
    base_part::kmv_class.post_internalize(m, static_cast<base_part*>(&d));
    EXPECT_EQ(d.derived_hooks, 2);
    EXPECT_EQ(d.hooks, 2);
    EXPECT_EQ(d.m.hooks, 1);
    EXPECT_EQ(d.own.hooks, 1);
    m.internalize_complete();
    derived::kmv_class.post_internalize(m, &d);
    EXPECT_EQ(d.m.hooks, 2);
}

TEST(post_walk, values_with_nothing_to_do_are_neither_walked_nor_asked_about)
{
    plain pl;
    nested_mark nm;
    with_pointer wp;
    wp.p = &pl;
    tree t;
    t.kids.resize(2);
    t.kids[0].kids.resize(1);
    cycle_b cb;
    cb.as.resize(2);
    struct walk_case {
        const char* name;
        const trel::cls_base& cls;
        void* value;
        bool needed;
    };
    const walk_case cases[] = {
        {"plain data", plain::kmv_class, &pl, false},
        {"a hook two containers deep", nested_mark::kmv_class, &nm, true},
        {"a pointer", with_pointer::kmv_class, &wp, true},
        {"a class that holds itself", tree::kmv_class, &t, false},
        {"a hook reached only through a cycle of classes", cycle_b::kmv_class, &cb, true},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cls.post_walk_needed(), c.needed);
        counting_model m;
        c.cls.post_internalize(m, c.value);
        EXPECT_EQ(m.asked > 0, c.needed);
        // A plain object a pointer reaches is not walked, but the model
        // learns of it: models keep the objects a reading reached.
        if (c.value == &wp) {
            EXPECT_TRUE(m.seen.contains(&pl));
            EXPECT_FALSE(m.seen.contains(&pl.v));
        }
    }
    EXPECT_EQ(nm.deep[0][1].hooks, 1);
    EXPECT_EQ(cb.as[0].m.hooks, 1);
    EXPECT_EQ(cb.as[1].m.hooks, 1);
}

TEST(post_walk, a_hook_declared_later_makes_its_holders_walked)
{
    static int calls = 0;
    calls = 0;
    late_holder h;
    counting_model before;
    EXPECT_FALSE(late_holder::kmv_class.post_walk_needed());
    late_holder::kmv_class.post_internalize(before, &h);
    EXPECT_EQ(before.asked, 0);

    late::kmv_class.set_post_internalize(+[](void*) { ++calls; });
    counting_model after;
    EXPECT_TRUE(late_holder::kmv_class.post_walk_needed());
    late_holder::kmv_class.post_internalize(after, &h);
    EXPECT_EQ(calls, 3);
    EXPECT_GT(after.asked, 0);

    // Without the hook it is plain again, for the tests after this one.
    late::kmv_class.set_post_internalize(static_cast<void (*)(void*)>(nullptr));
    EXPECT_FALSE(late_holder::kmv_class.post_walk_needed());
}

} // namespace rfx_walk_test
