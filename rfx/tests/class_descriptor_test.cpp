// Class descriptors: conversions between a class and its bases, creation,
// concrete types, members and the post-read walk.

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>

#include "rfx/objects/object_model.h"
#include "rfx/types/type_desc_class.h"
#include "test_classes.h"

namespace rfx_test {
namespace {

// Tests class descriptors by comparing their answers with what the language itself gives, for
// instance the addresses that static_cast yields. A descriptor is a static inline object inside
// the class it describes, paired with a static init function that registers bases, members and
// hooks. Tests use a descriptor directly or fetch it by name from the registry through d_of. Most
// state is local to a test, but descriptors are shared by the whole program, so a hook set on one
// stays until it is taken off.
const trel::cls_base& d_of(const char* id) { return trel::cls_reg::get_cls(trel::cls_id(id)); }

TEST(cls_class, cast_up_base_reaches_every_base_part_under_multiple_inheritance)
{
    grandchild gc;
    // The void pointer drops the static type, so the descriptor alone has to supply the way from a
    // grandchild to each base part.
    void* p = &gc;
    struct row {
        const char* target;
        const void* expected;
    };
    // The first row converts to the class itself and must give the address back unchanged. The
    // last names a class that is no base and must give null, not an exception.
    const row rows[] = {
        {"rfx_test::grandchild", &gc},
        {"rfx_test::left", static_cast<left*>(&gc)},
        {"rfx_test::parent", static_cast<parent*>(&gc)},
        {"rfx_test::mixin", static_cast<mixin*>(&gc)},
        {"rfx_test::grandparent", static_cast<grandparent*>(&gc)},
        {"rfx_test::unrelated", nullptr},
    };
    // The grandparent part is neither at the start of the object nor at the
    // start of its parent: a wrong path gives a wrong address.
    ASSERT_NE(static_cast<const void*>(static_cast<grandparent*>(&gc)), static_cast<const void*>(&gc));
    ASSERT_NE(static_cast<void*>(static_cast<grandparent*>(&gc)), static_cast<void*>(static_cast<parent*>(&gc)));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.target);
        // The mutable and the const overload have to agree on every row.
        EXPECT_EQ(grandchild::kmv_class.cast_up_base(d_of(r.target), p), r.expected);
        EXPECT_EQ(grandchild::kmv_class.cast_up_base(d_of(r.target), static_cast<const void*>(p)), r.expected);
    }
    // Null has to stay null. Adding the offset of the grandparent part, which is not zero here,
    // would turn it into a bogus address.
    EXPECT_EQ(grandchild::kmv_class.cast_up_base(d_of("rfx_test::grandparent"), static_cast<void*>(nullptr)),
              nullptr);
}

TEST(cls_class, cast_down_base_returns_the_whole_object_or_null)
{
    grandchild gc;
    // A parent that is not part of any grandchild shows that a down cast looks at the real object
    // and not only at how the classes are related.
    parent only_parent;
    struct row {
        const char* from;
        void* part;
        const char* to;
        const void* expected;
    };
    // A down cast stops at the class asked for: from the grandparent part to parent it gives the
    // parent part, although the whole object is a grandchild.
    const row rows[] = {
        {"rfx_test::grandparent", static_cast<grandparent*>(&gc), "rfx_test::grandchild", &gc},
        {"rfx_test::mixin", static_cast<mixin*>(&gc), "rfx_test::grandchild", &gc},
        {"rfx_test::left", static_cast<left*>(&gc), "rfx_test::grandchild", &gc},
        {"rfx_test::grandparent", static_cast<grandparent*>(&gc), "rfx_test::parent", static_cast<parent*>(&gc)},
        {"rfx_test::grandchild", &gc, "rfx_test::grandchild", &gc},
        // The object is a parent, not a grandchild.
        {"rfx_test::grandparent", static_cast<grandparent*>(&only_parent), "rfx_test::grandchild", nullptr},
        {"rfx_test::grandparent", static_cast<grandparent*>(&only_parent), "rfx_test::parent", &only_parent},
        // Not a base of the derived class.
        {"rfx_test::unrelated", &gc, "rfx_test::grandchild", nullptr},
        {"rfx_test::left", static_cast<left*>(&gc), "rfx_test::parent", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.from << " -> " << r.to);
        // The call is made on the descriptor of the base and the argument names the derived class,
        // the reverse of cast_up_base.
        EXPECT_EQ(d_of(r.from).cast_down_base(d_of(r.to), r.part), r.expected);
        EXPECT_EQ(d_of(r.from).cast_down_base(d_of(r.to), static_cast<const void*>(r.part)), r.expected);
    }
    // Only a class descriptor can be a derived class.
    EXPECT_THROW(grandparent::kmv_class.cast_down_base(trel::cls_reg::get_cls<int>(), &gc), std::bad_cast);
}

TEST(cls_class, direct_conversions_only_reach_direct_bases)
{
    grandchild gc;
    const auto& gcd = grandchild::kmv_class;
    // cast_up and cast_down take a single step. The grandparent is two steps away, so both give
    // null for it where the _base variants would walk on.
    EXPECT_EQ(gcd.cast_up(parent::kmv_class, static_cast<void*>(&gc)), static_cast<parent*>(&gc));
    EXPECT_EQ(gcd.cast_up(grandparent::kmv_class, static_cast<void*>(&gc)), nullptr);
    EXPECT_EQ(parent::kmv_class.cast_down(gcd, static_cast<void*>(static_cast<parent*>(&gc))), &gc);
    EXPECT_EQ(grandparent::kmv_class.cast_down(gcd, static_cast<void*>(static_cast<grandparent*>(&gc))),
              nullptr);

    trel::cls_class_base::converter_list path;
    ASSERT_TRUE(gcd.search_up(grandparent::kmv_class, path));
    // One converter for each step: grandchild to parent, then parent to grandparent.
    EXPECT_EQ(path.size(), 2u);
    // The next search is expected to leave the path empty, so the two entries from this one have
    // to go first.
    path.clear();
    EXPECT_FALSE(gcd.search_up(unrelated::kmv_class, path));
    EXPECT_TRUE(path.empty());
    // The same answers without the path.
    EXPECT_TRUE(gcd.derives_from(gcd));
    EXPECT_TRUE(gcd.derives_from(grandparent::kmv_class));
    EXPECT_TRUE(gcd.derives_from(mixin::kmv_class));
    EXPECT_FALSE(gcd.derives_from(unrelated::kmv_class));
    // The relation runs one way: a class derives from itself and its bases, not from its children.
    EXPECT_FALSE(parent::kmv_class.derives_from(gcd));

    ASSERT_EQ(gcd.get_bases().size(), 2u);
    EXPECT_EQ(gcd.get_bases()[0], &left::kmv_class);
    EXPECT_EQ(gcd.get_bases()[1], &parent::kmv_class);
    // get_base looks among the direct bases only, so the grandparent is not found even though
    // derives_from accepts it.
    EXPECT_EQ(gcd.get_base(trel::cls_id("rfx_test::parent")), &parent::kmv_class);
    EXPECT_EQ(gcd.get_base(trel::cls_id("rfx_test::grandparent")), nullptr);
}

TEST(cls_class, casts_between_classes_without_virtual_functions)
{
    plain_derived d;
    d.a = 7;
    // With no virtual functions there is no run-time type to check, so the way down rests on the
    // part really lying inside a plain_derived, as it does here.
    void* base_part = plain_derived::kmv_class.cast_up_base(plain_base::kmv_class, static_cast<void*>(&d));
    EXPECT_EQ(base_part, static_cast<plain_base*>(&d));
    EXPECT_EQ(plain_base::kmv_class.cast_down_base(plain_derived::kmv_class, base_part), &d);
}

// The pure function rules out creating an instance, while the virtual destructor lets a derived
// object be deleted through a pointer to this class.
struct abstract {
    virtual ~abstract() = default;
    virtual void f() = 0;
    static void kmv_class_init(trel::cls<abstract>&) {}
    static inline trel::cls<abstract> kmv_class{"rfx_test::abstract"};
};

// The initial value of text shows that the constructor has really run on memory handed out by the
// descriptor.
struct concrete : abstract {
    void f() override {}
    std::string text = "made";
    static void kmv_class_init(trel::cls<concrete>& c) { c.base<abstract>(); }
    static inline trel::cls<concrete> kmv_class{"rfx_test::concrete"};
};

// Has no descriptor of its own: the kmv_class it inherits still describes concrete.
struct unregistered_child : concrete {};

TEST(cls_class, objects_are_created_and_destroyed_through_the_descriptor)
{
    // The form without an argument allocates and constructs, so it is paired with destroy, which
    // also frees the memory.
    void* p = concrete::kmv_class.create();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<concrete*>(p)->text, "made");
    concrete::kmv_class.destroy(p);

    // Construction in place needs memory aligned for the class, which a plain byte array does not
    // promise.
    alignas(concrete) unsigned char storage[sizeof(concrete)];
    void* q = concrete::kmv_class.create(storage);
    EXPECT_EQ(q, storage);
    EXPECT_EQ(static_cast<concrete*>(q)->text, "made");
    // Ends the object's life without freeing anything, because the storage is on the stack.
    concrete::kmv_class.destruct(q);

    // Through the base's descriptor the virtual destructor frees the whole object.
    abstract::kmv_class.destroy(static_cast<abstract*>(new concrete));
    // Null is accepted and ignored, as with a delete expression.
    concrete::kmv_class.destroy(nullptr);

    // Both forms report a class that cannot be instantiated by returning null, so callers have to
    // check the result.
    EXPECT_EQ(abstract::kmv_class.create(), nullptr);
    EXPECT_EQ(abstract::kmv_class.create(storage), nullptr);
}

TEST(cls_class, concrete_type_is_the_most_derived_registered_class)
{
    concrete c;
    // The call starts from the base's descriptor and a base pointer; the answer has to come from
    // the object's dynamic type.
    EXPECT_EQ(&abstract::kmv_class.get_concrete_type(static_cast<abstract*>(&c)), &concrete::kmv_class);
    grandchild gc;
    EXPECT_EQ(&grandparent::kmv_class.get_concrete_type(static_cast<grandparent*>(&gc)), &grandchild::kmv_class);
    plain_derived pd;
    // plain_base has no virtual functions, so the object does not reveal that it is a
    // plain_derived and the answer stays at the static type.
    EXPECT_EQ(&plain_base::kmv_class.get_concrete_type(static_cast<plain_base*>(&pd)), &plain_base::kmv_class);

    // The dynamic type is not registered. The lookup throws and does not fall back to concrete,
    // the nearest registered base.
    unregistered_child u;
    EXPECT_THROW(abstract::kmv_class.get_concrete_type(static_cast<abstract*>(&u)), trel::exception_unknown_type);
}

// Registers two fields under one name: both are kept, and neither replaces the other.
struct two_names {
    int first = 1;
    int second = 2;
    static void kmv_class_init(trel::cls<two_names>& c)
    {
        c.member(&two_names::first, "x");
        c.member(&two_names::second, "x");
    }
    static inline trel::cls<two_names> kmv_class{"rfx_test::two_names"};
};

TEST(cls_class, member_lookup_finds_the_first_of_equal_names)
{
    two_names t;
    const trel::mbr_base* m = two_names::kmv_class.get_member(trel::mbr_id("x"));
    ASSERT_NE(m, nullptr);
    // The names are equal, so only the address tells which of the two was found.
    EXPECT_EQ(m->get_ptr(&t), &t.first);
    EXPECT_EQ(two_names::kmv_class.get_members().size(), 2u);
    EXPECT_EQ(two_names::kmv_class.get_member(trel::mbr_id("y")), nullptr);
    // Members of bases are not searched.
    EXPECT_EQ(grandchild::kmv_class.get_member(trel::mbr_id("g")), nullptr);
}

struct twice_based : plain_base {
    static void kmv_class_init(trel::cls<twice_based>& c)
    {
        c.base<plain_base>();
        c.base<plain_base>();
    }
    static inline trel::cls<twice_based> kmv_class{"rfx_test::twice_based"};
};

TEST(cls_class, a_base_declared_twice_is_listed_twice_and_still_converts)
{
    EXPECT_EQ(twice_based::kmv_class.get_bases().size(), 2u);
    twice_based t;
    EXPECT_EQ(twice_based::kmv_class.cast_up_base(plain_base::kmv_class, static_cast<void*>(&t)),
              static_cast<plain_base*>(&t));
    // The second declaration's converter replaced (and freed) the first:
    // both entries convert through it.
    void* base_part = static_cast<plain_base*>(&t);
    EXPECT_EQ(plain_base::kmv_class.cast_down(twice_based::kmv_class, base_part), &t);
    EXPECT_EQ(plain_base::kmv_class.cast_down_base(twice_based::kmv_class, base_part), &t);
    trel::cls_class_base::converter_list path;
    ASSERT_TRUE(twice_based::kmv_class.search_up(plain_base::kmv_class, path));
    // The two entries are alternatives for the same single step, so the path holds one converter
    // and not two.
    EXPECT_EQ(path.size(), 1u);
}

// Records which addresses a post-read walk reaches.
class recording_model : public trel::object_model {
public:
    // True only the first time an address is seen. The walk goes on into an object only on true,
    // so this answer is what stops a second pass.
    bool post_intl(void* p) override { return visited.insert(p).second; }
    std::set<void*> visited;
};

// Counts hook calls per object, so a test can tell which item was reached and how often.
struct leaf {
    int hooks = 0;
    void after_read() { ++hooks; }
    static void kmv_class_init(trel::cls<leaf>& c) { c.set_post_internalize(&leaf::after_read); }
    static inline trel::cls<leaf> kmv_class{"rfx_test::leaf"};
};

// A global because the hook of tree ignores the object it is given; the counts expected below
// start from this zero.
int tree_callbacks = 0;

struct tree {
    int x = 0;
    leaf child;
    leaf row[3];
    static void kmv_class_init(trel::cls<tree>& c)
    {
        c.member(&tree::x, "x");
        c.member(&tree::child, "child");
        c.member(&tree::row, "row");
        c.set_post_internalize([](void*) { ++tree_callbacks; });
    }
    static inline trel::cls<tree> kmv_class{"rfx_test::tree"};
};

TEST(cls_class, post_read_walk_visits_members_once_and_runs_hooks_each_time)
{
    tree t;
    recording_model model;
    tree::kmv_class.post_internalize(model, &t);
    EXPECT_EQ(tree_callbacks, 1);
    EXPECT_EQ(t.child.hooks, 1);
    // The array and its first item share an address, so row[0] may already be recorded when the
    // walk gets to it. Its hook has to run all the same.
    for (const leaf& l : t.row)
        EXPECT_EQ(l.hooks, 1);
    EXPECT_TRUE(model.visited.contains(&t.row)); // the array itself, then its items

    // Reached a second time in the same reading: the hook runs, the walk does not.
    tree::kmv_class.post_internalize(model, &t);
    EXPECT_EQ(tree_callbacks, 2);
    // The address of t was recorded in the first pass, so the walk stops there: the tree's own
    // hook goes from 1 to 2 while its leaves stay at 1.
    EXPECT_EQ(t.child.hooks, 1);
    EXPECT_EQ(t.row[2].hooks, 1);
}

TEST(cls_class, post_read_walk_goes_through_bases)
{
    // The walk goes where there is something to do: a hook on the
    // grandparent, for this test only.
    static std::vector<void*> hooked;
    // The hook is a plain function pointer without captures, so it can only reach a static vector.
    // Clearing it keeps a repeated run from seeing old entries.
    hooked.clear();
    // The destructor takes the hook off however the test ends; left in place, it would run in
    // later walks over any class derived from grandparent.
    struct hook_on_grandparent {
        hook_on_grandparent()
        {
            grandparent::kmv_class.set_post_internalize(+[](void* p) { hooked.push_back(p); });
        }
        // The cast says which kind of hook is meant, since set_post_internalize takes member
        // function pointers as well.
        ~hook_on_grandparent() { grandparent::kmv_class.set_post_internalize(static_cast<void (*)(void*)>(nullptr)); }
    } hook;
    grandchild gc;
    recording_model model;
    grandchild::kmv_class.post_internalize(model, &gc);
    EXPECT_TRUE(model.visited.contains(static_cast<grandparent*>(&gc)));
    EXPECT_TRUE(model.visited.contains(static_cast<parent*>(&gc)));
    // One call, with the address of the grandparent part and not that of the whole object: the
    // pointer is converted on each step up.
    EXPECT_EQ(hooked, std::vector<void*>{static_cast<grandparent*>(&gc)});
}

// Classes as the shell's generated headers declare them: the descriptor is
// a member named cls and the init function is trel_class_init.
class generated_base {
public:
    virtual ~generated_base() = default;
    double weight = 0;

    // Inside the class a bare cls names this member, so the template has to be written with its
    // namespace.
    static inline trel::cls<generated_base> cls{"rfx_test::generated_base"};
    static void trel_class_init(trel::cls<generated_base>& c) { c.member(&generated_base::weight, "weight"); }
};

class generated_style : public generated_base {
public:
    int count = 0;
    std::string label;

    static inline trel::cls<generated_style> cls{"rfx_test::generated_style"};
    static void trel_class_init(trel::cls<generated_style>& c)
    {
        c.base<generated_base>();
        c.member(&generated_style::count, "count");
        c.member(&generated_style::label, "label");
    }
};

TEST(cls_class, an_init_function_named_trel_class_init_is_run)
{
    // A description built from the descriptor shows what the init function registered; had it not
    // run, there would be no base and no members here.
    const trel::type_desc_class described(generated_style::cls);
    ASSERT_EQ(described.base_end() - described.base_begin(), 1);
    EXPECT_EQ((*described.base_begin())->type(), trel::cls_id("rfx_test::generated_base"));
    std::vector<std::string> members;
    for (auto m = described.mbr_begin(); m != described.mbr_end(); ++m)
        members.push_back((*m)->name().text());
    // weight is missing because a description lists only the class's own members, in registration
    // order.
    EXPECT_EQ(members, (std::vector<std::string>{"count", "label"}));
}

// A generated class whose base declares kmv_class_init: the inherited init
// takes a cls of the base, so the class's own trel_class_init is the one run.
class generated_on_handwritten : public parent {
public:
    int extra = 0;

    static inline trel::cls<generated_on_handwritten> cls{"rfx_test::generated_on_handwritten"};
    static void trel_class_init(trel::cls<generated_on_handwritten>& c)
    {
        c.base<parent>();
        c.member(&generated_on_handwritten::extra, "extra");
    }
};

TEST(cls_class, an_inherited_kmv_class_init_leaves_the_class_its_own_trel_class_init)
{
    const trel::type_desc_class described(generated_on_handwritten::cls);
    ASSERT_EQ(described.base_end() - described.base_begin(), 1);
    // The base's descriptor is named kmv_class and this class's is named cls; the two styles can
    // be mixed along one line of inheritance.
    EXPECT_EQ((*described.base_begin())->type(), parent::kmv_class.clsid());
    std::vector<std::string> members;
    for (auto m = described.mbr_begin(); m != described.mbr_end(); ++m)
        members.push_back((*m)->name().text());
    EXPECT_EQ(members, (std::vector<std::string>{"extra"}));
}

} // namespace
} // namespace rfx_test
