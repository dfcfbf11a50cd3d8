// Container, pointer and reference descriptors: class ids, filling through
// insert iterators as a reader does, iteration, the post-read walk, and
// creating and destroying values.

#include <gtest/gtest.h>

#include <functional>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "ref_classes.h"
#include "test_classes.h"

namespace rfx_test {

// Counts live instances; ordered by value so it can stand in sets and as
// map keys.
struct counted {
    // Both constructors add one and the destructor takes one away, so live returns to its earlier
    // value once every object made has been destroyed. Assignment makes no object and leaves the
    // count alone. The declared copy constructor also suppresses implicit moves, so a moved value
    // is copied and counted like any other.
    counted() { ++live; }
    counted(const counted& o) : v(o.v) { ++live; }
    counted& operator=(const counted&) = default;
    ~counted() { --live; }
    bool operator<(const counted& o) const { return v < o.v; }
    int v = 0;
    static inline int live = 0;
    static void kmv_class_init(trel::cls<counted>& c) { c.member(&counted::v, "v"); }
    static inline trel::cls<counted> kmv_class{"rfx_test::counted"};
};

// It has no kmv_class, so a descriptor that needs it as item, value or target cannot be made.
struct never_registered {};

// Counts how often the post-read walk reaches an object.
struct hooked {
    // The virtual destructor makes the class polymorphic, so the actual class behind a hooked* can
    // be found at run time.
    virtual ~hooked() = default;
    int n = 0;
    static inline int calls = 0;
    static void kmv_class_init(trel::cls<hooked>& c)
    {
        c.member(&hooked::n, "n");
        // The unary plus turns the captureless lambda into a plain function pointer.
        c.set_post_internalize(+[](void*) { ++calls; });
    }
    static inline trel::cls<hooked> kmv_class{"rfx_test::hooked"};
};

// A chain of objects; each hook notes the object's place in the chain.
struct chained {
    int place = 0;
    chained* next = nullptr;
    static inline std::vector<int> order;
    static void kmv_class_init(trel::cls<chained>& c)
    {
        c.member(&chained::place, "place");
        c.member(&chained::next, "next");
        // The hook gets the object's address as void*, so the cast must name this exact class. The
        // order vector is static and shared by all chains, and a test has to clear it before each
        // walk.
        c.set_post_internalize(+[](void* p) { order.push_back(static_cast<chained*>(p)->place); });
    }
    static inline trel::cls<chained> kmv_class{"rfx_test::chained"};
};

// Keeps a counter apart from the one in hooked, so a test can tell that the walk used the class of
// the object and not the declared class of the pointer.
struct hooked_derived : hooked {
    static inline int derived_calls = 0;
    static void kmv_class_init(trel::cls<hooked_derived>& c)
    {
        c.base<hooked>();
        c.set_post_internalize(+[](void*) { ++derived_calls; });
    }
    static inline trel::cls<hooked_derived> kmv_class{"rfx_test::hooked_derived"};
};

namespace {

using trel::obj_id;
using trel::obj_ref;
using trel::ref;

template <class T>
const trel::cls_base& d()
{
    return trel::cls_reg::get_cls<T>();
}

// The post-read hooks of a reader: run in the order added, each commits its
// iterator and deletes it.
class hook_list {
public:
    // Takes over the iterator, which must come from new and must not be deleted by the caller
    // afterwards. It is freed when run() is called.
    void add(trel::sequence_insert_iterator_base* it)
    {
        _hooks.push_back([it] {
            // Owned before the commit, so the iterator is deleted even if commit() throws.
            std::unique_ptr<trel::sequence_insert_iterator_base> owned(it);
            owned->commit();
        });
    }
    void add(trel::map_insert_iterator_base* it)
    {
        _hooks.push_back([it] {
            std::unique_ptr<trel::map_insert_iterator_base> owned(it);
            owned->commit();
        });
    }
    void run()
    {
        for (auto& h : _hooks)
            h();
        // The stored hooks point to iterators that are now deleted, so they must not run a second
        // time.
        _hooks.clear();
    }

private:
    std::vector<std::function<void()>> _hooks;
};

TEST(container_descriptors, class_ids_and_kinds)
{
    struct row {
        const trel::cls_base& cls;
        const char* id;
        const char* kind;
    };
    // The ids are built from registry names and not C++ spellings: long appears as trel::sint64,
    // and an unordered_map has the same id as a std::map of the same key and value, with its hash
    // type left out. Spacing counts, since the text is compared exactly.
    const row rows[] = {
        {d<std::vector<std::string>>(), "std::vector<trel::string >", "array"},
        {d<std::vector<int>>(), "std::vector<trel::sint32 >", "array"},
        {d<std::set<int>>(), "std::set<trel::sint32 >", "set"},
        {d<std::set<ref<item>>>(), "std::set<trel::ref<rfx_test::item> >", "set"},
        {d<std::list<obj_id>>(), "std::list<trel::object_id >", "sequence"},
        {d<std::map<int, bool>>(), "std::map<trel::sint32, trel::bool >", "map"},
        {d<std::unordered_map<int, bool>>(), "std::map<trel::sint32, trel::bool >", "map"},
        {d<std::unordered_map<trel::srl_id, item*, trel::srl_id::hash_t>>(),
         "std::map<trel::serializer_id, rfx_test::item* >", "map"},
        {d<std::map<std::string, std::vector<std::set<long>>>>(),
         "std::map<trel::string, std::vector<std::set<trel::sint64 > > >", "map"},
        {d<item*>(), "rfx_test::item*", "pointer"},
        {d<std::unique_ptr<item>>(), "std::unique_ptr<rfx_test::item >", "pointer"},
        {d<ref<item>>(), "trel::ref<rfx_test::item>", "ref"},
        {d<obj_ref>(), "trel::obj_ref", "objref"},
        {d<std::vector<obj_ref>>(), "std::vector<trel::obj_ref >", "array"},
        {d<std::vector<std::unique_ptr<item>>>(), "std::vector<std::unique_ptr<rfx_test::item > >", "array"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(r.cls.clsid().text(), r.id);
        const std::string kind = r.kind;
        // Arrays and sets are sequences too, so is_sequence() holds for three of the kinds, while
        // each of the other predicates below matches a single kind. A trel::ref is not reported as
        // a pointer.
        EXPECT_EQ(r.cls.is_sequence(), kind == "array" || kind == "set" || kind == "sequence");
        EXPECT_EQ(r.cls.is_array(), kind == "array");
        EXPECT_EQ(r.cls.is_set(), kind == "set");
        EXPECT_EQ(r.cls.is_map(), kind == "map");
        EXPECT_EQ(r.cls.is_pointer(), kind == "pointer");
        EXPECT_EQ(r.cls.is_ref(), kind == "ref");
        EXPECT_EQ(r.cls.is_objref(), kind == "objref");
        EXPECT_FALSE(r.cls.is_class());
        // Found by class id as well (the two map kinds share theirs).
        EXPECT_EQ(trel::cls_reg::get_cls(r.cls.clsid()).clsid(), r.cls.clsid());
        // Asked without a container, the size is 0 for these types, whose length can vary. For
        // maps, pointers and references the cast gives null and the check is skipped.
        if (const auto* seq = dynamic_cast<const trel::cls_sequence_base*>(&r.cls)) {
            EXPECT_EQ(seq->get_sequence_size(), 0u);
        }
    }
    // The parts of a composite descriptor are the same objects that a direct lookup returns, so
    // their addresses can be compared.
    const auto& map = dynamic_cast<const trel::cls_map_base&>(d<std::map<int, ref<item>>>());
    EXPECT_EQ(map.get_key_t(), &d<int>());
    EXPECT_EQ(map.get_value_t(), &d<ref<item>>());
    EXPECT_EQ(dynamic_cast<const trel::cls_ref_base&>(d<ref<item>>()).get_pointed_t(), &item::kmv_class);
    EXPECT_EQ(dynamic_cast<const trel::cls_pointer_base&>(d<std::unique_ptr<item>>()).get_pointed_t(),
              &item::kmv_class);
}

TEST(container_descriptors, unregistered_class_items_are_unknown_types)
{
    // A plain EXPECT_THROW would not give access to the exception, whose type() must name the item
    // and not the vector around it.
    try {
        trel::cls_reg::get_cls<std::vector<never_registered>>();
        ADD_FAILURE() << "no exception";
    } catch (const trel::exception_unknown_type& e) {
        EXPECT_EQ(e.type(), typeid(never_registered).name()) << "names the item type";
    }
    using map_to_unknown = std::map<int, never_registered*>;
    // The alias keeps the comma of the map type out of the macro call, where the preprocessor
    // would take it for an argument separator.
    EXPECT_THROW(trel::cls_reg::get_cls<map_to_unknown>(), trel::exception_unknown_type);
    EXPECT_THROW(trel::cls_reg::get_cls<ref<never_registered>>(), trel::exception_unknown_type);
    // find_cls answers null for an unknown type where get_cls throws.
    EXPECT_EQ(trel::cls_reg::find_cls<std::set<never_registered*>>(), nullptr);
}

// A fake reader fills a set of references: each item gets its id and is bound
// to the model at its staged address; the set is committed by a hook.
TEST(insert_iterators, set_of_references_is_filled_when_the_hook_commits)
{
    item first5(5), second5(55);
    // Declared before the set, so it is destroyed after it: references that are still listed can
    // delist themselves from a living model.
    test_model m;
    std::set<ref<item>> s;
    const auto& seq = dynamic_cast<const trel::cls_sequence_base&>(d<std::set<ref<item>>>());
    const auto& refd = dynamic_cast<const trel::cls_ref_base&>(*seq.get_item_t());
    hook_list hooks;
    {
        auto* it = seq.get_insert_iterator(&s);
        std::vector<const trel::ref_base*> staged;
        for (std::uint64_t id : {9, 5, 3, 5}) {
            // Out of order and with 5 twice, to show both the sorting and the merging done at
            // commit.
            trel::ref_base* r = refd.get_ref_base(it->insert());
            EXPECT_EQ(r->object_id(), obj_id::null());
            // The model is told of the reference first, then the reference gets its model and id.
            // After that it is listed at its staged address, so the two references with id 5 make
            // two separate entries and the model lists four in all.
            m.internalize_ref(*r, item::kmv_class, obj_id(id));
            r->set_model(&m);
            r->object_id(obj_id(id));
            staged.push_back(r);
        }
        // Tell the two copies of id 5 apart by what they cache.
        const_cast<trel::ref_base*>(staged[1])->update_ref(ref_of(first5));
        const_cast<trel::ref_base*>(staged[3])->update_ref(ref_of(second5));
        hooks.add(it);
        EXPECT_TRUE(s.empty()) << "nothing before the hooks run";
        EXPECT_EQ(m.listed.size(), 4u);
    }
    // Ids 9, 5, 3, 5 become the set 3, 5, 9, and the second 5 is dropped.
    hooks.run();
    std::vector<std::uint64_t> ids;
    for (const auto& r : s)
        ids.push_back(r.object_id().value());
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 5, 9}));
    // The temporary key has only an id, which is enough for the lookup. The cached pointer then
    // shows which of the two staged references was kept: first5 was given to index 1 and second5
    // to index 3.
    EXPECT_EQ(s.find(ref<item>(obj_id(5)))->ptr_n(), &first5) << "the first one read wins";
    // Each reference in the set is listed once under its id; the staged ones
    // are gone with the iterator.
    EXPECT_EQ(m.listed.size(), 3u);
    // The listing must hold the address inside the set. An entry for a staged address would point
    // to memory that went with the iterator.
    for (const auto& r : s)
        EXPECT_EQ(m.count(r.object_id(), &r), 1u);
    // No reference was listed twice and none was delisted without having been listed.
    EXPECT_EQ(m.double_lists + m.unknown_delists, 0);
    s.clear();
    EXPECT_TRUE(m.listed.empty());
}

TEST(insert_iterators, a_deleted_iterator_leaves_the_set_as_it_was)
{
    test_model m;
    std::set<ref<item>> s;
    // This reference is given no model, so it does not count in m.listed, which is therefore
    // expected to be empty at the end although the set still holds one item.
    s.insert(ref<item>(obj_id(1)));
    const auto& seq = dynamic_cast<const trel::cls_sequence_base&>(d<std::set<ref<item>>>());
    auto* it = seq.get_insert_iterator(&s);
    for (std::uint64_t id : {7, 8}) {
        auto* r = static_cast<ref<item>*>(it->insert());
        r->set_model(&m);
        r->object_id(obj_id(id));
    }
    // Deleting without commit() drops the staged references 7 and 8. Their destruction takes them
    // off the model's list, and the set is not touched.
    delete it;
    EXPECT_EQ(s.size(), 1u);
    EXPECT_TRUE(m.listed.empty());
    EXPECT_EQ(m.unknown_delists, 0);

    // An empty reading commits nothing.
    std::set<int> ints;
    // commit() does not free the iterator; whoever asked for it has to delete it.
    std::unique_ptr<trel::sequence_insert_iterator_base> none(
        dynamic_cast<const trel::cls_sequence_base&>(d<std::set<int>>()).get_insert_iterator(&ints));
    none->commit();
    EXPECT_TRUE(ints.empty());
}

// Pointers are stored as null while reading and resolved before the hooks
// run: a set of pointers filled at once would merge them.
TEST(insert_iterators, set_of_pointers_orders_by_resolved_address)
{
    // Elements of one array, so address order is the same as index order.
    item objects[3];
    std::set<item*> s;
    const auto& seq = dynamic_cast<const trel::cls_sequence_base&>(d<std::set<item*>>());
    hook_list hooks;
    auto* it = seq.get_insert_iterator(&s);
    std::vector<std::pair<item**, item*>> pending;
    // Object 0 is read twice, so four slots end as three set members.
    for (int i : {2, 0, 1, 0}) {
        // The slot address is kept while further items are inserted and is written to later, so
        // insert() must not move items it has already handed out.
        auto** slot = static_cast<item**>(it->insert());
        EXPECT_EQ(*slot, nullptr);
        pending.push_back({slot, &objects[i]});
    }
    hooks.add(it);
    // Has to come before run(): the commit sorts and merges by the pointer values it finds in the
    // slots.
    for (auto& [slot, target] : pending)
        *slot = target;
    EXPECT_TRUE(s.empty());
    hooks.run();
    EXPECT_EQ(s, (std::set<item*>{&objects[0], &objects[1], &objects[2]}));
}

// A list is filled in place: each item stands in the list as soon as it is
// inserted, in reading order, and is never copied.
TEST(insert_iterators, list_of_references_is_filled_in_place)
{
    test_model m;
    std::list<ref<item>> l;
    const auto& seq = dynamic_cast<const trel::cls_sequence_base&>(d<std::list<ref<item>>>());
    std::unique_ptr<trel::sequence_insert_iterator_base> it(seq.get_insert_iterator(&l));
    // Id 4 comes twice and both stay, because a list neither sorts nor merges.
    for (std::uint64_t id : {4, 2, 4}) {
        auto* r = static_cast<ref<item>*>(it->insert());
        // The address handed out is that of the list node itself. There is no staged copy, so what
        // is listed in the model here stays valid after the iterator is gone.
        EXPECT_EQ(r, &l.back());
        r->set_model(&m);
        r->object_id(obj_id(id));
    }
    it->commit();
    it.reset();
    std::vector<std::uint64_t> ids;
    for (const auto& r : l) {
        ids.push_back(r.object_id().value());
        EXPECT_EQ(m.count(r.object_id(), &r), 1u);
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{4, 2, 4}));
    // Three entries for two different ids: the references with id 4 are listed separately by
    // address.
    EXPECT_EQ(m.listed.size(), 3u);
    l.clear();
    EXPECT_TRUE(m.listed.empty());
}

TEST(insert_iterators, map_with_pointer_keys_orders_by_resolved_address_first_entry_wins)
{
    item objects[3];
    // An entry that is already in the map counts as the first one, so the "one" read for the same
    // key must not replace it.
    std::map<item*, std::string> map{{&objects[1], "before"}};
    const auto& md = dynamic_cast<const trel::cls_map_base&>(d<std::map<item*, std::string>>());
    hook_list hooks;
    auto* it = md.get_insert_iterator(&map);
    struct entry {
        int object;
        const char* value;
    };
    // Traced through the commit: "two" and "zero" go in, "two again" is dropped because key 2 was
    // read before, and "one" is dropped because the map already has "before" for that object.
    const entry read[] = {{2, "two"}, {0, "zero"}, {2, "two again"}, {1, "one"}};
    std::vector<std::pair<item**, item*>> pending;
    for (const auto& e : read) {
        // Both halves of a staged entry are handed out as void*. The value can be filled at once,
        // while the key stays null until its pointer is resolved.
        auto [k, v] = it->insert();
        EXPECT_EQ(*static_cast<item**>(k), nullptr);
        EXPECT_TRUE(static_cast<std::string*>(v)->empty());
        *static_cast<std::string*>(v) = e.value;
        pending.push_back({static_cast<item**>(k), &objects[e.object]});
    }
    hooks.add(it);
    for (auto& [slot, target] : pending)
        *slot = target;
    EXPECT_EQ(map.size(), 1u) << "nothing before the hooks run";
    hooks.run();
    const std::map<item*, std::string> expected{
        {&objects[0], "zero"}, {&objects[1], "before"}, {&objects[2], "two"}};
    EXPECT_EQ(map, expected);
}

TEST(insert_iterators, map_of_references_lists_the_values_it_keeps)
{
    test_model m;
    std::unordered_map<int, ref<item>> map;
    const auto& md = dynamic_cast<const trel::cls_map_base&>(d<std::unordered_map<int, ref<item>>>());
    auto* it = md.get_insert_iterator(&map);
    // Key 1 comes with id 10 and then with id 30. The first entry wins, so the map ends with 1 to
    // 10 and 2 to 20, and the reference with id 30 disappears with the iterator.
    for (auto [key, id] : {std::pair{1, 10}, std::pair{2, 20}, std::pair{1, 30}}) {
        auto [k, v] = it->insert();
        *static_cast<int*>(k) = key;
        auto* r = static_cast<ref<item>*>(v);
        r->set_model(&m);
        r->object_id(obj_id(id));
    }
    it->commit();
    // Deleted before the listing is checked, since the staged references are delisted only when
    // they are destroyed.
    delete it;
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(1).object_id(), obj_id(10));
    EXPECT_EQ(map.at(2).object_id(), obj_id(20));
    EXPECT_EQ(m.listed.size(), 2u);
    for (const auto& [k, r] : map)
        EXPECT_EQ(m.count(r.object_id(), &r), 1u);
    EXPECT_EQ(m.double_lists + m.unknown_delists, 0);
    map.clear();
    EXPECT_TRUE(m.listed.empty());
}

TEST(insert_iterators, map_of_owning_pointers_moves_the_values)
{
    // A unique_ptr cannot be copied, so the commit has to move each value out of its staged entry.
    std::map<int, std::unique_ptr<item>> map;
    const auto& md = dynamic_cast<const trel::cls_map_base&>(d<std::map<int, std::unique_ptr<item>>>());
    std::unique_ptr<trel::map_insert_iterator_base> it(md.get_insert_iterator(&map));
    // The counter is static and shared with other tests, so only the difference from here on means
    // anything.
    const int before = item::destroyed;
    for (int key : {1, 1}) {
        auto [k, v] = it->insert();
        *static_cast<int*>(k) = key;
        // Two objects are made for the same key. One moves into the map and the other is still
        // owned by its staged entry until the iterator goes, which gives before + 1.
        static_cast<std::unique_ptr<item>*>(v)->reset(new item(key));
    }
    it->commit();
    it.reset();
    ASSERT_EQ(map.size(), 1u);
    ASSERT_NE(map.at(1), nullptr);
    EXPECT_EQ(item::destroyed, before + 1) << "the dropped duplicate is freed with the iterator";
}

TEST(iterators, walk_items_and_entries_in_container_order)
{
    // The same three numbers in the same order; only the set is expected to give them back sorted.
    std::vector<int> v{3, 1, 2};
    std::set<int> s{3, 1, 2};
    std::list<int> l{3, 1, 2};
    struct row {
        const char* name;
        const trel::cls_base& cls;
        void* seq;
        std::vector<int> expected;
    };
    const row rows[] = {
        {"vector", d<std::vector<int>>(), &v, {3, 1, 2}},
        {"set", d<std::set<int>>(), &s, {1, 2, 3}},
        {"list", d<std::list<int>>(), &l, {3, 1, 2}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto& seq = dynamic_cast<const trel::cls_sequence_base&>(r.cls);
        EXPECT_EQ(seq.get_sequence_size(r.seq), 3u);
        std::vector<int> seen;
        // The cast to const void* selects the const overload of get_iterator, as the table holds
        // plain void*. The call further down passes the pointer as it is and gets the iterator
        // that allows writing. Both are owned by the caller.
        std::unique_ptr<trel::sequence_const_iterator_base> it(seq.get_iterator(static_cast<const void*>(r.seq)));
        while (it->has_next())
            seen.push_back(*static_cast<const int*>(it->next()));
        EXPECT_EQ(seen, r.expected);
        std::unique_ptr<trel::sequence_iterator_base> w(seq.get_iterator(r.seq));
        seen.clear();
        while (w->has_next())
            seen.push_back(*static_cast<int*>(w->next()));
        EXPECT_EQ(seen, r.expected);
    }

    std::map<int, std::string> m{{2, "b"}, {1, "a"}};
    const auto& md = dynamic_cast<const trel::cls_map_base&>(d<std::map<int, std::string>>());
    EXPECT_EQ(md.get_map_size(&m), 2u);
    std::unique_ptr<trel::map_const_iterator_base> it(md.get_iterator(static_cast<const void*>(&m)));
    std::vector<std::pair<int, std::string>> entries;
    while (it->has_next()) {
        auto [k, v] = it->next();
        entries.emplace_back(*static_cast<const int*>(k), *static_cast<const std::string*>(v));
    }
    EXPECT_EQ(entries, (std::vector<std::pair<int, std::string>>{{1, "a"}, {2, "b"}}));
    // The first entry is the one with the smallest key, so the write reaches key 1 although key 2
    // was put in first. The iterator hands out the stored value, not a copy.
    std::unique_ptr<trel::map_iterator_base> w(md.get_iterator(static_cast<void*>(&m)));
    *static_cast<std::string*>(w->next().second) = "changed";
    EXPECT_EQ(m.at(1), "changed");
}

TEST(vector_descriptor, grows_by_index_and_reserves)
{
    const auto& vd = dynamic_cast<const trel::cls_array_base&>(d<std::vector<std::string>>());
    std::vector<std::string> v;
    // Reserving makes room but adds no items, so the vector is still empty afterwards.
    vd.set_sequence_capacity(&v, 10);
    EXPECT_GE(v.capacity(), 10u);
    EXPECT_TRUE(v.empty());
    // An index equal to the count appends a default item and returns its address: with i = 0 the
    // empty vector grows to one item, which is then assigned "0".
    for (std::uint64_t i = 0; i < 3; ++i)
        *static_cast<std::string*>(vd.get_item(&v, i)) = std::to_string(i);
    EXPECT_EQ(v, (std::vector<std::string>{"0", "1", "2"}));
    // Below the count: nothing changes; at the count: exactly one more.
    EXPECT_EQ(vd.get_item(&v, 1), &v[1]);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(vd.get_item(&v, 3), &v[3]);
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(vd.get_const_item(&v, 2), &v[2]);
    // One more than max_size() makes the vector's own reserve throw std::length_error, and the
    // descriptor lets it pass with the content unchanged.
    EXPECT_THROW(vd.set_sequence_capacity(&v, v.max_size() + 1), std::length_error);
    EXPECT_EQ(v.size(), 4u);
    // A vector has no insert iterator and is filled through get_item, so a reader has to treat
    // arrays apart from other sequences.
    EXPECT_EQ(vd.get_insert_iterator(&v), nullptr);

    // Items stay contiguous for a block read.
    const auto& ints = dynamic_cast<const trel::cls_array_base&>(d<std::vector<int>>());
    std::vector<int> block;
    ints.set_sequence_capacity(&block, 4);
    // Asking an empty vector for index 3 grows it to four items at once, all zero. The later call
    // for index 0 does not grow it, so the pointer taken here stays valid.
    auto* last = static_cast<int*>(ints.get_item(&block, 3));
    EXPECT_EQ(last, static_cast<int*>(ints.get_item(&block, 0)) + 3);
    EXPECT_EQ(block, (std::vector<int>{0, 0, 0, 0}));
}

TEST(pointer_descriptors, reset_and_release)
{
    const auto& raw = dynamic_cast<const trel::cls_pointer_base&>(d<item*>());
    const auto& owning = dynamic_cast<const trel::cls_pointer_base&>(d<std::unique_ptr<item>>());
    const int before = item::destroyed;

    // These live on the stack, so the raw pointer descriptor must not try to delete them.
    item kept(1), other(2);
    item* p = &kept;
    raw.reset(&p, &other);
    EXPECT_EQ(p, &other);
    EXPECT_EQ(item::destroyed, before) << "a raw pointer frees nothing";
    EXPECT_EQ(raw.get(static_cast<const void*>(&p)), &other);
    EXPECT_EQ(raw.release(&p), &other);
    EXPECT_EQ(p, nullptr);

    std::unique_ptr<item> u(new item(3));
    raw.reset(&p, nullptr);
    // Object 3 is deleted by the reset, which accounts for before + 1, and object 4 is now the one
    // held.
    owning.reset(&u, new item(4));
    EXPECT_EQ(item::destroyed, before + 1) << "the owning pointer frees the object it held";
    EXPECT_EQ(static_cast<item*>(owning.get(&u))->n, 4);
    // release() hands ownership to the caller and leaves u null, so the result is put straight
    // into another unique_ptr.
    std::unique_ptr<item> released(static_cast<item*>(owning.release(&u)));
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(released->n, 4);
}

TEST(reference_descriptors, create_makes_null_references_and_obj_refs)
{
    const auto& rd = dynamic_cast<const trel::cls_ref_base&>(d<ref<item>>());
    alignas(ref<item>) unsigned char storage[sizeof(ref<item>)];
    // The filler makes sure that null fields are the work of create() and not of memory that
    // happened to be zero.
    std::memset(storage, 0xAB, sizeof storage);
    void* p = rd.create(storage);
    EXPECT_EQ(p, storage);
    EXPECT_EQ(rd.get_ref_base(p)->object_id(), obj_id::null());
    EXPECT_EQ(rd.get_ref_base(p)->model(), nullptr);
    EXPECT_EQ(rd.get_ref_base(p)->ptr_n(), nullptr);
    // Ends the value but does not free memory, which here belongs to the stack frame.
    rd.destruct(p);

    const auto& od = dynamic_cast<const trel::cls_objref&>(d<obj_ref>());
    alignas(obj_ref) unsigned char raw[sizeof(obj_ref)];
    std::memset(raw, 0xAB, sizeof raw);
    void* o = od.create(raw);
    EXPECT_EQ(*od.get_obj_ref(o), obj_ref::null());
    od.destruct(o);
}

TEST(post_internalize, sequences_are_walked_once_per_pass)
{
    std::list<hooked> l(3);
    std::vector<hooked> v(2);
    const auto& ld = d<std::list<hooked>>();
    const auto& vd = d<std::vector<hooked>>();
    test_model m;
    const int before = hooked::calls;
    ld.post_internalize(m, &l);
    vd.post_internalize(m, &v);
    // Three items in the list and two in the vector. The second pair of calls uses the same model,
    // whose visited set already holds what was walked, and so adds nothing.
    EXPECT_EQ(hooked::calls, before + 5);
    ld.post_internalize(m, &l);
    vd.post_internalize(m, &v);
    EXPECT_EQ(hooked::calls, before + 5);
    m.visited.clear();
    ld.post_internalize(m, &l);
    // Clearing visited starts a new pass. Only the list is walked in it, so its three items bring
    // 5 to 8.
    EXPECT_EQ(hooked::calls, before + 8);
}

TEST(post_internalize, pointers_reach_the_object_through_its_actual_class)
{
    hooked_derived object;
    hooked* declared = &object;
    hooked* none = nullptr;
    test_model m;
    const int derived_before = hooked_derived::derived_calls;
    const int base_before = hooked::calls;
    // A null pointer is accepted and runs no hook.
    d<hooked*>().post_internalize(m, &none);
    EXPECT_EQ(hooked_derived::derived_calls, derived_before);
    EXPECT_EQ(hooked::calls, base_before);
    d<hooked*>().post_internalize(m, &declared);
    EXPECT_EQ(hooked_derived::derived_calls, derived_before + 1);
    // Each pointer field is followed once per pass.
    d<hooked*>().post_internalize(m, &declared);
    EXPECT_EQ(hooked_derived::derived_calls, derived_before + 1);
    // Pointer values of a map are followed too.
    std::map<int, hooked*> map{{1, declared}, {2, nullptr}};
    // The map holds its own copy of the pointer at another address, so the same object is reached
    // again and its hook runs a second time. The null entry is skipped.
    d<std::map<int, hooked*>>().post_internalize(m, &map);
    EXPECT_EQ(hooked_derived::derived_calls, derived_before + 2);
    // A reference field has nothing to walk.
    ref<item> r{obj_id(1)};
    d<ref<item>>().post_internalize(m, &r);
    // The walk does not even note the reference as visited.
    EXPECT_FALSE(m.visited.contains(&r));
}

// Chains as long as a peer may send: the walk must not recurse once per
// object. Hooks run after what their object reaches, the deepest first, and
// a cycle ends the walk.
TEST(post_internalize, long_chains_are_walked_without_recursion)
{
    // The chain of 3 is easy to follow by hand. With one nested call per object, the chain of
    // 200000 would need that many stack frames.
    for (const std::size_t n : {std::size_t(3), std::size_t(200000)}) {
        std::vector<chained> chain(n);
        for (std::size_t i = 0; i < n; ++i) {
            chain[i].place = int(i);
            // The last object points back to the first, so no next pointer is null and only the
            // record of visited pointers can end the walk.
            chain[i].next = i + 1 < n ? &chain[i + 1] : &chain[0];
        }
        chained::order.clear();
        test_model m;
        chained::kmv_class.post_internalize(m, &chain[0]);
        // An assertion and not an expectation, because the lines below index into the vector. For
        // n = 3 the order is 0, 2, 1, 0: one more entry than there are objects.
        ASSERT_EQ(chained::order.size(), n + 1) << n;
        // The first object is reached again through the last one's pointer:
        // its hook runs there too, but the walk stops.
        EXPECT_EQ(chained::order.front(), 0);
        // From index 1 on the places fall from n - 1 to 0, which is the deepest object first.
        for (std::size_t k = 1; k <= n; ++k)
            ASSERT_EQ(chained::order[k], int(n - k)) << n;
    }
}

// Every descriptor that is not a class frees what its create() made: run
// under LeakSanitizer, and counted where the values are counted.
TEST(create_destroy, values_of_every_non_class_descriptor_are_freed)
{
    struct row {
        const char* name;
        const trel::cls_base& cls;
        // Puts something owned into a new value, or nothing.
        std::function<void(void*)> fill;
    };
    // One generic lambda serves both vector and list, as it needs only emplace_back().
    const auto put_counted = [](auto* c) { c->emplace_back(); };
    // A row without a fill function covers a value that owns nothing as created. The strings get
    // 100 characters so that they outgrow any small inner buffer and need heap memory that the
    // descriptor must free.
    const row rows[] = {
        {"bool", d<bool>(), nullptr},
        {"char", d<char>(), nullptr},
        {"signed char", d<signed char>(), nullptr},
        {"unsigned char", d<unsigned char>(), nullptr},
        {"wchar_t", d<wchar_t>(), nullptr},
        {"short", d<short>(), nullptr},
        {"unsigned short", d<unsigned short>(), nullptr},
        {"int", d<int>(), nullptr},
        {"unsigned int", d<unsigned int>(), nullptr},
        {"long", d<long>(), nullptr},
        {"unsigned long", d<unsigned long>(), nullptr},
        {"long long", d<long long>(), nullptr},
        {"unsigned long long", d<unsigned long long>(), nullptr},
        {"float", d<float>(), nullptr},
        {"double", d<double>(), nullptr},
        {"long double", d<long double>(), nullptr},
        {"time point", d<trel::time_point>(), nullptr},
        {"string", d<std::string>(), [](void* p) { static_cast<std::string*>(p)->assign(100, 'x'); }},
        {"wstring", d<std::wstring>(), [](void* p) { static_cast<std::wstring*>(p)->assign(100, L'x'); }},
        {"array", d<counted[3]>(), nullptr},
        {"vector", d<std::vector<counted>>(), [=](void* p) { put_counted(static_cast<std::vector<counted>*>(p)); }},
        {"list", d<std::list<counted>>(), [=](void* p) { put_counted(static_cast<std::list<counted>*>(p)); }},
        {"set", d<std::set<counted>>(), [](void* p) { static_cast<std::set<counted>*>(p)->emplace(); }},
        {"map", d<std::map<int, counted>>(), [](void* p) { (*static_cast<std::map<int, counted>*>(p))[1]; }},
        {"hash map", d<std::unordered_map<int, std::string>>(),
         [](void* p) { (*static_cast<std::unordered_map<int, std::string>*>(p))[1].assign(100, 'y'); }},
        {"pointer", d<counted*>(), nullptr},
        {"owning pointer", d<std::unique_ptr<counted>>(),
         [](void* p) { static_cast<std::unique_ptr<counted>*>(p)->reset(new counted); }},
        {"reference", d<ref<item>>(), [](void* p) { static_cast<ref<item>*>(p)->object_id(obj_id(0x5e)); }},
        {"obj_ref", d<obj_ref>(), nullptr},
    };
    constexpr int rounds = 10000;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Taken anew for each row, so a leak in one row is not reported again for the next.
        const int live = counted::live;
        for (int i = 0; i < rounds; ++i) {
            void* p = r.cls.create();
            ASSERT_NE(p, nullptr);
            // An empty std::function throws when called, hence the test.
            if (r.fill)
                r.fill(p);
            // Pairs with create() without an argument: destroy() ends the value and frees the
            // memory. A value built in given storage must go through destruct() instead.
            r.cls.destroy(p);
        }
        EXPECT_EQ(counted::live, live);
        // In given storage: destruct frees what the value owns.
        alignas(std::max_align_t) unsigned char storage[256];
        // A thousand rounds reuse the same buffer. It is aligned for every standard type, but a
        // new row whose value needs more than 256 bytes would overrun it.
        for (int i = 0; i < rounds / 10; ++i) {
            void* p = r.cls.create(storage);
            if (r.fill)
                r.fill(p);
            r.cls.destruct(p);
        }
        EXPECT_EQ(counted::live, live);
    }
    // The references made above delisted themselves.
    item a;
    // The reference row gave this id to each value it made. All of them are destroyed by now, so a
    // listing left behind would make this update touch dead memory.
    trel::ref_base::update(obj_id(0x5e), ref_of(a));
}

} // namespace
} // namespace rfx_test
