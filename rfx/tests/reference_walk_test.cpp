// Reference walks: which objects an object refers to, everything reachable
// from a root, and which types can hold something to follow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ref_classes.h"
#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_pointer_base.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/descriptors/mbr.h"

namespace rfx_test {

// Maps whose descriptor counts the iterators it hands out.
struct plain_counted_map : std::map<short, unsigned short> {};
struct pointer_counted_map : std::map<short, node*> {};

} // namespace rfx_test

namespace trel {

// Both get_iterator overloads are overridden, so an iterator is counted whether the caller holds
// the map as const or not. The call on to cls_stdmap<M> is qualified; an unqualified one would
// come back here and recurse without end.
template <class M>
class counting_map_cls : public cls_stdmap<M> {
public:
    // Mutable because get_iterator is const. The count only grows and is never reset, so a test
    // must read it first and compare the difference, as maps_of_plain_values_are_not_iterated
    // does.
    mutable int iterators = 0;
    map_const_iterator_base* get_iterator(const void* m) const override
    {
        ++iterators;
        return cls_stdmap<M>::get_iterator(m);
    }
    map_iterator_base* get_iterator(void* m) const override
    {
        ++iterators;
        return cls_stdmap<M>::get_iterator(m);
    }
};

template <>
class cls<rfx_test::plain_counted_map> final : public counting_map_cls<rfx_test::plain_counted_map> {};
// C++ wants an explicit specialisation declared before the first use that would instantiate the
// primary template, so both must stay above map_holder, which registers members of these map
// types.
template <>
class cls<rfx_test::pointer_counted_map> final : public counting_map_cls<rfx_test::pointer_counted_map> {};

} // namespace trel

namespace rfx_test {

struct map_holder {
    plain_counted_map plain;
    pointer_counted_map pointers;
    static void kmv_class_init(trel::cls<map_holder>& c)
    {
        c.member(&map_holder::plain, "plain");
        c.member(&map_holder::pointers, "pointers");
    }
    static inline trel::cls<map_holder> kmv_class{"rfx_test::map_holder"};
};

// A value type that holds values of its own type.
struct value_tree {
    int v = 0;
    // The description of this type leads back to itself: value_tree has a vector whose item type
    // is value_tree. A search over types must remember where it has been, or it never ends.
    std::vector<value_tree> children;
    std::map<int, value_tree> named;
    static void kmv_class_init(trel::cls<value_tree>& c)
    {
        c.member(&value_tree::v, "v");
        c.member(&value_tree::children, "children");
        c.member(&value_tree::named, "named");
    }
    static inline trel::cls<value_tree> kmv_class{"rfx_test::value_tree"};
};

// The same, with a pointer deep inside.
struct pointer_tree {
    std::vector<pointer_tree> children;
    // The pointer lies deep, behind a vector and then a map. children is registered before it, so
    // a search going member by member meets the loop first and must not conclude from that loop
    // that the type holds nothing.
    std::vector<std::map<int, item*>> leaves;
    static void kmv_class_init(trel::cls<pointer_tree>& c)
    {
        c.member(&pointer_tree::children, "children");
        c.member(&pointer_tree::leaves, "leaves");
    }
    static inline trel::cls<pointer_tree> kmv_class{"rfx_test::pointer_tree"};
};

// A node seen through its base class.
struct derived_node : extra, node {
    static void kmv_class_init(trel::cls<derived_node>& c)
    {
        c.base<extra>();
        // node comes after extra, which puts the node part at another address than the whole
        // object. The test on whole objects asserts this before relying on it.
        c.base<node>();
    }
    static inline trel::cls<derived_node> kmv_class{"rfx_test::derived_node"};
};

// Owns one item and only points at another.
struct owning_node {
    // The one member here that walk_owning follows: the item is destroyed together with the
    // owning_node. The same flag passes over borrowed and link.
    std::unique_ptr<item> owned;
    item* borrowed = nullptr;
    trel::ref<node> link;
    static void kmv_class_init(trel::cls<owning_node>& c)
    {
        c.member(&owning_node::owned, "owned");
        c.member(&owning_node::borrowed, "borrowed");
        c.member(&owning_node::link, "link");
    }
    static inline trel::cls<owning_node> kmv_class{"rfx_test::owning_node"};
};

namespace {

using trel::obj_ref;
using trel::walk_pointers;
using trel::walk_refs;
// walk_owning is left out because walk_pointers already takes in owning pointers; that flag makes
// a difference only when plain pointers are not followed.
constexpr int walk_both = walk_refs | walk_pointers;

// A multiset forgets the order of the walk but keeps duplicates, so an object reported twice fails
// the comparison, where a set would hide it.
std::multiset<const void*> addresses(const std::vector<obj_ref>& refs)
{
    std::multiset<const void*> out;
    for (const auto& r : refs)
        out.insert(r.ptr());
    return out;
}

std::multiset<const void*> reachable(node& root, int flags)
{
    std::vector<obj_ref> out;
    trel::references_of_type(ref_of(root), std::back_inserter(out), flags);
    return addresses(out);
}

// One step only: values held inside the object are searched, but a target is reported without
// being searched itself. Unlike reachable, this does not add the starting object, which is why
// some rows below expect an empty result.
std::multiset<const void*> direct(const obj_ref& r, int flags)
{
    std::vector<obj_ref> out;
    trel::references_object(r, std::back_inserter(out), flags);
    return addresses(out);
}

TEST(references_of_type, a_cycle_yields_each_object_once)
{
    node a, b;
    a.next = &b;
    b.next = &a;
    // b is now met three times, through next and twice here, and a through b.next and its own
    // list; still each must come out once.
    a.children = {&b, &a, &b};
    EXPECT_EQ(reachable(a, walk_pointers), (std::multiset<const void*>{&a, &b}));

    // The same cycle through references whose targets are in memory.
    node c, d;
    c.link = &d;
    d.link = &c;
    EXPECT_EQ(reachable(c, walk_refs), (std::multiset<const void*>{&c, &d}));
    // With pointers alone c.link is not followed, so d drops out and only the root is left.
    EXPECT_EQ(reachable(c, walk_pointers), (std::multiset<const void*>{&c}));
}

TEST(references_of_type, the_root_is_always_part_of_the_result)
{
    node lonely;
    EXPECT_EQ(reachable(lonely, walk_both), (std::multiset<const void*>{&lonely}));
    std::vector<obj_ref> out;
    trel::references_of_type(obj_ref(node::kmv_class, nullptr), out, walk_both);
    EXPECT_TRUE(out.empty());
    // Both calls append to the same vector, which is never cleared, so its being empty here shows
    // that neither added an entry, with or without a known class.
    trel::references_of_type(obj_ref::null(), out, walk_both);
    EXPECT_TRUE(out.empty());
}

TEST(references_of_type, graphs_small_and_large_yield_each_object_once)
{
    // A ring through next, every node also pointing back to the root and
    // ahead through a reference, so that each object is met several times;
    // sizes on both sides of the point where the walk stops keeping the
    // objects it met in place and moves them into a set.
    for (const std::size_t n : {1u, 2u, 31u, 32u, 33u, 34u, 64u, 500u}) {
        SCOPED_TRACE(n);
        // Sized once and never grown, because the nodes hold each other's addresses and a
        // reallocation would leave them dangling.
        std::vector<node> nodes(n);
        std::multiset<const void*> all;
        for (std::size_t k = 0; k < n; ++k) {
            // The remainder closes the ring: the last node points to the first. For n = 1 next,
            // link and both children all lead back to the single node.
            nodes[k].next = &nodes[(k + 1) % n];
            nodes[k].children = {&nodes[0], &nodes[k]};
            nodes[k].link = &nodes[(k + n / 2) % n];
            all.insert(&nodes[k]);
        }
        // Starting in the middle shows that the result does not depend on which node is the root.
        EXPECT_EQ(reachable(nodes[n / 2], walk_both), all);
        EXPECT_EQ(reachable(nodes[0], walk_pointers), all);
        // Through references alone the walk goes round in steps of n/2.
        const std::size_t step = n / 2 == 0 ? n : n / 2;
        std::multiset<const void*> by_refs;
        std::size_t i = 0;
        // The body runs before the test because i starts at 0, the value that ends the loop. An
        // even n gives two nodes: 64 steps by 32, so 0 and 32. An odd n above 1 gives all of them:
        // 33 steps by 16, which shares no factor with 33. For n = 1 the step is 1 instead of 0 and
        // the loop ends after one round.
        do {
            by_refs.insert(&nodes[i]);
            i = (i + step) % n;
        } while (i != 0);
        EXPECT_EQ(reachable(nodes[0], walk_refs), by_refs);
    }
}

TEST(references_of_type, follows_pointers_in_containers_and_keeps_walking_from_them)
{
    node root, child1, child2, grandchild_node, mapped;
    item thing;
    // The null between the two children must be skipped without ending the walk, since everything
    // further on hangs from child2: mapped, then grandchild_node, then thing.
    root.children = {&child1, nullptr, &child2};
    child2.by_key = {{1, &mapped}, {2, nullptr}};
    mapped.next = &grandchild_node;
    grandchild_node.thing = &thing;
    EXPECT_EQ(reachable(root, walk_pointers),
              (std::multiset<const void*>{&root, &child1, &child2, &mapped, &grandchild_node, &thing}));
}

TEST(references_object, what_each_flag_follows)
{
    item thing;
    node target, loaded;
    node n;
    n.next = &target;
    n.thing = &thing;
    // An obj_ref member is not followed under either flag. The rows show it: target is missing
    // when only references are walked, and is listed once, for next, when pointers are.
    n.any = ref_of(target);
    n.link = &loaded;

    // A reference whose target is only an id.
    test_model m;
    node unloaded_ref;
    // The model is there to count calls: a walk that tried to resolve the id would show up in
    // finds or requests, checked at the end.
    unloaded_ref.link.set_model(&m);
    unloaded_ref.link.object_id(trel::obj_id(0x77));

    struct row {
        const char* name;
        obj_ref obj;
        int flags;
        std::multiset<const void*> expected;
    };
    const row rows[] = {
        {"pointers only", ref_of(n), walk_pointers, {&target, &thing}},
        {"references only", ref_of(n), walk_refs, {&loaded}},
        {"both", ref_of(n), walk_both, {&target, &thing, &loaded}},
        {"neither", ref_of(n), 0, {}},
        {"unloaded reference", ref_of(unloaded_ref), walk_both, {}},
        {"no address", obj_ref(node::kmv_class, nullptr), walk_both, {}},
        {"null pointers", ref_of(target), walk_both, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(direct(r.obj, r.flags), r.expected);
    }
    EXPECT_EQ(m.finds + m.requests, 0) << "nothing is loaded";
}

TEST(references_object, the_owning_flag_follows_only_what_dies_with_the_object)
{
    item borrowed;
    node linked;
    owning_node n;
    n.owned = std::make_unique<item>();
    n.borrowed = &borrowed;
    n.link = &linked;
    const obj_ref r(owning_node::kmv_class, &n);

    EXPECT_EQ(direct(r, trel::walk_owning), (std::multiset<const void*>{n.owned.get()}));
    // The flags add up, and the owned item is reported once although both flags cover it.
    EXPECT_EQ(direct(r, walk_pointers | trel::walk_owning), (std::multiset<const void*>{n.owned.get(), &borrowed}));
    EXPECT_EQ(direct(r, walk_refs | trel::walk_owning), (std::multiset<const void*>{n.owned.get(), &linked}));
    EXPECT_TRUE(trel::cls_has_pointer(trel::cls_reg::get_cls<std::unique_ptr<item>>(), trel::walk_owning));
    EXPECT_FALSE(trel::cls_has_pointer(trel::cls_reg::get_cls<item*>(), trel::walk_owning));
    EXPECT_TRUE(trel::cls_has_pointer(owning_node::kmv_class, trel::walk_owning));
    // node has pointers and references but nothing owning, so the answer is no for this flag
    // alone.
    EXPECT_FALSE(trel::cls_has_pointer(node::kmv_class, trel::walk_owning));
}

TEST(references_object, a_pointer_reports_the_whole_object_it_points_into)
{
    derived_node d;
    node holder;
    holder.next = &d;
    // If both addresses were equal, the checks below would pass even for a walk that returned the
    // pointer as stored, without going back to the whole object.
    ASSERT_NE(static_cast<void*>(static_cast<node*>(&d)), static_cast<void*>(&d));
    std::vector<obj_ref> out;
    trel::references_object(ref_of(holder), out, walk_pointers);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ptr(), &d);
    EXPECT_EQ(out[0].cls(), &derived_node::kmv_class);
    // And the walk goes on from the whole object.
    node beyond;
    // next is declared in node, so the walk has to go from the descriptor of derived_node through
    // its base to find it.
    d.next = &beyond;
    EXPECT_EQ(reachable(holder, walk_pointers), (std::multiset<const void*>{&holder, &d, &beyond}));
}

TEST(references_object, maps_of_plain_values_are_not_iterated)
{
    const auto& plain = trel::cls_reg::get_cls<plain_counted_map>();
    const auto& pointers = trel::cls_reg::get_cls<pointer_counted_map>();
    map_holder h;
    node a, b;
    for (short i = 0; i < 100; ++i)
        h.plain[i] = static_cast<unsigned short>(i);
    h.pointers[1] = &a;
    h.pointers[2] = &b;
    // Descriptors are shared by all tests in the process, so the counts are taken right before the
    // walk and only the difference is checked.
    const int plain_before = plain.iterators;
    const int pointers_before = pointers.iterators;
    EXPECT_EQ(direct(obj_ref(map_holder::kmv_class, &h), walk_both), (std::multiset<const void*>{&a, &b}));
    EXPECT_EQ(plain.iterators, plain_before);
    EXPECT_EQ(pointers.iterators, pointers_before + 1);
    // Without the pointer flag the pointer map has nothing to give either.
    EXPECT_TRUE(direct(obj_ref(map_holder::kmv_class, &h), walk_refs).empty());
    // The map is skipped on the strength of its type and the flags, before an iterator is made, so
    // the count stays where the first walk left it.
    EXPECT_EQ(pointers.iterators, pointers_before + 1);
}

TEST(cls_has_pointer, by_kind_and_flags)
{
    struct row {
        const char* name;
        const trel::cls_base& cls;
        bool refs;
        bool pointers;
    };
    const row rows[] = {
        {"int", trel::cls_reg::get_cls<int>(), false, false},
        {"string", trel::cls_reg::get_cls<std::string>(), false, false},
        {"obj_ref", trel::cls_reg::get_cls<obj_ref>(), false, false},
        {"pointer", trel::cls_reg::get_cls<node*>(), false, true},
        {"owning pointer", trel::cls_reg::get_cls<std::unique_ptr<item>>(), false, true},
        {"reference", trel::cls_reg::get_cls<trel::ref<node>>(), true, false},
        {"vector of pointers", trel::cls_reg::get_cls<std::vector<node*>>(), false, true},
        {"set of references", trel::cls_reg::get_cls<std::set<trel::ref<item>>>(), true, false},
        {"map to references", trel::cls_reg::get_cls<std::map<int, trel::ref<item>>>(), true, false},
        {"map from pointers", trel::cls_reg::get_cls<std::map<item*, int>>(), false, true},
        {"array of pointers", trel::cls_reg::get_cls<item* [2]>(), false, true},
        {"class with both", node::kmv_class, true, true},
        {"class through a base", derived_node::kmv_class, true, true},
        {"plain class", item::kmv_class, false, false},
        {"self-containing value", value_tree::kmv_class, false, false},
        {"self-containing value with a pointer", pointer_tree::kmv_class, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(trel::cls_has_pointer(r.cls, walk_refs), r.refs);
        EXPECT_EQ(trel::cls_has_pointer(r.cls, walk_pointers), r.pointers);
        // The answer for two flags together must be the two single answers joined by "or", and
        // with no flags nothing is followed whatever the type.
        EXPECT_EQ(trel::cls_has_pointer(r.cls, walk_both), r.refs || r.pointers);
        EXPECT_FALSE(trel::cls_has_pointer(r.cls, 0));
    }
}

// Whether a type can hold something to follow, told by a plain search of
// everything the type is made of: its bases, members, keys, values and
// items. A pointer or reference ends the search along its way; whether it
// counts depends on the flags alone.
bool reaches_followed(const trel::cls_base& root, int flags)
{
    // Types may contain themselves, as value_tree does through its vector; without this set the
    // loop below would go round for ever.
    std::set<const trel::cls_base*> seen;
    std::vector<const trel::cls_base*> todo{&root};
    while (!todo.empty()) {
        const trel::cls_base* c = todo.back();
        todo.pop_back();
        // Null is tested first, so it never gets into seen. A failed insert means the type was
        // already handled and adds nothing new.
        if (!c || !seen.insert(c).second)
            continue;
        if (c->is_pointer()) {
            // An owning pointer counts under either flag, a plain one only under walk_pointers.
            const bool owning = static_cast<const trel::cls_pointer_base*>(c)->owning();
            if ((flags & trel::walk_pointers) || ((flags & trel::walk_owning) && owning))
                return true;
            // The type pointed to is not queued: what lies behind a pointer belongs to another
            // object, so it says nothing about this one.
            continue;
        }
        if (c->is_ref()) {
            if (flags & trel::walk_refs)
                return true;
            continue;
        }
        if (c->is_class()) {
            const auto& cc = static_cast<const trel::cls_class_base&>(*c);
            todo.insert(todo.end(), cc.get_bases().begin(), cc.get_bases().end());
            for (const trel::mbr_base* m : cc.get_members())
                todo.push_back(&m->get_cls());
        } else if (c->is_map()) {
            const auto& map = static_cast<const trel::cls_map_base&>(*c);
            // Keys count as much as values: a std::map<item*, int> holds pointers in its keys
            // only.
            todo.push_back(map.get_key_t());
            todo.push_back(map.get_value_t());
        } else if (c->is_sequence()) {
            todo.push_back(static_cast<const trel::cls_sequence_base&>(*c).get_item_t());
        }
    }
    return false;
}

// Every type the process knows, asked with every set of flags in an order
// drawn from a seed (answers are kept, so the order matters), twice each:
// the answer is the plain search's. A walk passes over whatever this says
// holds nothing. TREL_HAS_POINTER_SEED=<n> repeats an order.
TEST(cls_has_pointer, every_registered_type_answers_as_a_search_of_what_it_is_made_of)
{
    std::vector<const trel::cls_base*> types;
    {
        // The pointers are copied out and the view is dropped at the closing brace, because the
        // registry refuses to make descriptors while an iteration is open.
        const auto registered = trel::cls_reg::get_classes_ti();
        for (const auto& [type, cls] : registered)
            types.push_back(cls);
    }
    ASSERT_GT(types.size(), 20u);
    std::vector<std::pair<const trel::cls_base*, int>> asked;
    for (const trel::cls_base* c : types)
        for (int flags = 0; flags < 8; ++flags)
            asked.emplace_back(c, flags);
    // The list is doubled from a copy, since inserting a vector's own range into itself is
    // undefined behaviour.
    const std::vector<std::pair<const trel::cls_base*, int>> once = asked;
    asked.insert(asked.end(), once.begin(), once.end());
    const char* given = std::getenv("TREL_HAS_POINTER_SEED");
    // A fixed seed gives the same shuffle only while the list before it is the same, so types
    // registered anew or in another order change what a seed stands for.
    const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device()();
    SCOPED_TRACE("TREL_HAS_POINTER_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    std::shuffle(asked.begin(), asked.end(), rng);
    // Counts the questions whose expected answer is yes, so that the test cannot pass on a list
    // where all answers are the same.
    int holding = 0;
    for (const auto& [c, flags] : asked) {
        const bool expected = reaches_followed(*c, flags);
        holding += expected ? 1 : 0;
        EXPECT_EQ(trel::cls_has_pointer(*c, flags), expected) << c->clsid().text() << " flags " << flags;
    }
    // Both answers were asked for.
    EXPECT_GT(holding, 0);
    EXPECT_LT(holding, int(asked.size()));
}

TEST(references_object, walks_values_that_hold_their_own_type)
{
    item x, y;
    pointer_tree root;
    root.children.resize(2);
    root.children[1].children.resize(1);
    // Both maps lie two levels of children down, yet one direct step finds x and y, because nested
    // values are part of root. The null under key 3 adds nothing.
    root.children[1].children[0].leaves = {{{1, &x}}, {{2, &y}, {3, nullptr}}};
    EXPECT_EQ(direct(obj_ref(pointer_tree::kmv_class, &root), walk_pointers),
              (std::multiset<const void*>{&x, &y}));
    value_tree plain;
    plain.children.resize(3);
    plain.named[1].children.resize(2);
    EXPECT_TRUE(direct(obj_ref(value_tree::kmv_class, &plain), walk_both).empty());
}

} // namespace
} // namespace rfx_test
