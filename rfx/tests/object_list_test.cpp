// Object lists: records by id and by address, re-indexing, removal and the
// references listed under ids; the room made in a hash table before a batch
// of entries goes in.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ref_classes.h"
#include "rfx/containers/table_room.h"
#include "test_classes.h"

namespace rfx_test {
namespace {

using trel::obj_id;
using trel::obj_ref;

const obj_id id1{0x101};
const obj_id id2{0x202};

struct counted_data : trel::model_data {
    explicit counted_data(int* deleted) : _deleted(deleted) {}
    ~counted_data() override { ++*_deleted; }
    int* _deleted;
};

// A model that takes the data of removed records and deletes it itself.
struct removing_model : test_model {
    std::vector<trel::model_data*> removed;
    void remove(trel::model_data* d) override
    {
        removed.push_back(d);
        delete d;
    }
};

// A reference that counts its updates and may refuse them.
struct counting_ref : trel::ref<item> {
    counting_ref(int* deleted, bool accept) : _deleted(deleted), _accept(accept) {}
    ~counting_ref() override { ++*_deleted; }
    bool update_ref(const obj_ref& r) override
    {
        ++updates;
        trel::ref<item>::update_ref(r);
        return _accept;
    }
    int updates = 0;
    int* _deleted;
    bool _accept;
};

TEST(object_list, finds_a_record_by_the_whole_object_or_a_base_part)
{
    trel::object_list list;
    grandchild gc;
    special_item s;
    const obj_ref whole(grandchild::kmv_class, &gc);
    const obj_ref deep_part(grandparent::kmv_class, static_cast<grandparent*>(&gc));
    const obj_ref whole_s(special_item::kmv_class, &s);
    const obj_ref part_s(item::kmv_class, static_cast<item*>(&s));
    ASSERT_NE(deep_part.ptr(), whole.ptr());
    ASSERT_NE(part_s.ptr(), whole_s.ptr());

    struct row {
        const char* name;
        obj_ref first;
        obj_ref second;
    };
    const row rows[] = {
        {"whole, then grandparent part", whole, deep_part},
        {"item part, then whole", part_s, whole_s},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        trel::obj_info* a = list.object_info(r.first);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(list.object_info(r.second), a);
        // The record is made for the complete object.
        EXPECT_EQ(a->object, r.first.get_concrete_ref());
        EXPECT_NE(a->id, obj_id::null());
        EXPECT_NE(a->id, obj_id::na());
        EXPECT_EQ(list.object_info(a->id), a);
        EXPECT_EQ(list.object(a->id), a->object);
    }
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.has_object_info(whole));
    EXPECT_FALSE(list.has_object_info(deep_part)) << "only the address a record was made under";
    EXPECT_FALSE(list.has_object_info(obj_ref::null()));
    EXPECT_EQ(list.object_info(obj_ref::null()), nullptr);
    EXPECT_EQ(list.object_info(obj_ref(item::kmv_class, nullptr)), nullptr);
    EXPECT_EQ(list.object_info(obj_id(0x999)), nullptr);
    EXPECT_EQ(list.object(obj_id(0x999)), obj_ref::null());
    EXPECT_EQ(list.size(), 2u);
}

TEST(object_list, mkmeta_keeps_earlier_entries_of_an_id_or_address)
{
    trel::object_list list;
    item a, b;
    trel::obj_info* ra = list.mkmeta(ref_of(a), id1);
    trel::obj_info* rb = list.mkmeta(ref_of(b), id1);
    EXPECT_NE(ra, rb);
    EXPECT_EQ(list.object_info(id1), ra);
    EXPECT_EQ(list.object_info(ref_of(b)), rb) << "b stands under its address";
    trel::obj_info* fresh = list.mkmeta(ref_of(a));
    EXPECT_NE(fresh->id, id1);
    EXPECT_EQ(list.object_info(ref_of(a)), ra);
    EXPECT_EQ(list.object_info(fresh->id), fresh);
}

TEST(object_list, reindexing_by_id_and_by_address)
{
    trel::object_list list;
    item a, b;
    trel::obj_info* rec = list.set_objectid(ref_of(a), id1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->id, id1);
    EXPECT_EQ(list.object_info(id1), rec);

    // New id: the old one is free again.
    EXPECT_EQ(list.set_objectid(ref_of(a), id2), rec);
    EXPECT_EQ(list.object_info(id1), nullptr);
    EXPECT_EQ(list.object_info(id2), rec);
    EXPECT_EQ(list.size(), 1u);

    // The object of id2 moved to b.
    EXPECT_EQ(list.move_object(id2, ref_of(b)), rec);
    EXPECT_FALSE(list.has_object_info(ref_of(a)));
    EXPECT_EQ(list.object(id2), ref_of(b));
    EXPECT_EQ(list.move_object(id1, ref_of(a)), nullptr);

    // And back by address; the class stays.
    list.move_object(&b, &a);
    EXPECT_EQ(list.object(id2), ref_of(a));
    EXPECT_FALSE(list.has_object_info(ref_of(b)));
    list.move_object(&b, &a);
    EXPECT_EQ(list.object(id2), ref_of(a));

    // A record without an object gets one.
    trel::obj_info* empty = list.mkmeta(obj_ref::null(), id1);
    EXPECT_EQ(list.set_objectref(id1, ref_of(b)), empty);
    EXPECT_EQ(list.object(id1), ref_of(b));
    EXPECT_TRUE(list.has_object_info(ref_of(b)));
    EXPECT_EQ(list.set_objectref(obj_id(0x999), ref_of(b)), nullptr);
    EXPECT_EQ(list.size(), 2u);
}

// The ways a read enters the records of the objects it reads.
struct entry_way {
    const char* name;
    bool made;     // through enter_made, as for objects the reader made
    bool reserved; // room for all of them made first
};
constexpr entry_way entry_ways[] = {
    {"set_objectid", false, false},
    {"enter_made", true, false},
    {"enter_made after reserve", true, true},
};

trel::obj_info* enter(trel::object_list& list, const entry_way& way, const obj_ref& r, const obj_id& id)
{
    return way.made ? list.enter_made(r, id) : list.set_objectid(r, id);
}

// Many records made under ids as a read makes them, some removed again: the
// rest are found by id and by address, the removed ones by neither, an id
// already taken stays with its first record, and free_all destroys exactly
// the objects still recorded. Twice over one list, emptied between.
void many_records_round(trel::object_list& list, const entry_way& way)
{
    constexpr std::uint64_t n = 3000;
    if (way.reserved)
        list.reserve(n);
    std::vector<item*> objects;
    for (std::uint64_t i = 0; i < n; ++i) {
        objects.push_back(new item);
        trel::obj_info* rec = enter(list, way, ref_of(*objects.back()), obj_id(0x1000 + i));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->id, obj_id(0x1000 + i));
    }
    item late;
    trel::obj_info* second = enter(list, way, ref_of(late), obj_id(0x1000));
    EXPECT_EQ(list.object_info(obj_id(0x1000))->object, ref_of(*objects[0])) << "the id keeps its first record";
    EXPECT_EQ(list.object_info(ref_of(late)), second) << "the second stands under its address";
    list.remove(ref_of(late));

    std::vector<item*> removed;
    for (std::uint64_t i = 0; i < n; i += 3) {
        list.remove(ref_of(*objects[i]));
        removed.push_back(objects[i]);
    }
    EXPECT_EQ(list.size(), n - removed.size());
    for (std::uint64_t i = 0; i < n; ++i) {
        const trel::obj_info* by_id = list.object_info(obj_id(0x1000 + i));
        if (i % 3 == 0) {
            EXPECT_EQ(by_id, nullptr) << i;
            EXPECT_FALSE(list.has_object_info(ref_of(*objects[i]))) << i;
        } else {
            ASSERT_NE(by_id, nullptr) << i;
            EXPECT_EQ(by_id->object, ref_of(*objects[i])) << i;
            EXPECT_EQ(list.object_info(ref_of(*objects[i])), by_id) << i;
        }
    }
    // New records take the places of the dropped ones; the others stay.
    for (std::uint64_t i = 0; i < removed.size(); ++i) {
        item* fresh = new item;
        const obj_id id(0x100000 + i);
        trel::obj_info* rec = enter(list, way, ref_of(*fresh), id);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(list.object_info(id), rec);
        EXPECT_EQ(list.object_info(ref_of(*fresh)), rec);
    }
    for (std::uint64_t i = 1; i < n; i += 3)
        EXPECT_EQ(list.object_info(ref_of(*objects[i]))->id, obj_id(0x1000 + i)) << i;
    EXPECT_EQ(list.size(), n);
    const int before = item::destroyed;
    list.free_all();
    EXPECT_EQ(item::destroyed - before, int(n));
    EXPECT_EQ(list.size(), 0u);
    for (item* r : removed)
        delete r;
}

TEST(object_list, many_records_entered_and_removed_stay_consistent)
{
    for (const entry_way& way : entry_ways) {
        SCOPED_TRACE(way.name);
        trel::object_list list;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            many_records_round(list, way);
        }
    }
}

// A list emptied record by record (as a paged read enters and drops each
// page's reply) keeps its blocks: the next records are made in the places
// the old ones held, and nothing of the old ones shows through them.
TEST(object_list, a_list_emptied_record_by_record_serves_the_next_records)
{
    for (const entry_way& way : entry_ways) {
        SCOPED_TRACE(way.name);
        trel::object_list list;
        constexpr std::uint64_t n = 200;
        std::vector<std::unique_ptr<item>> old_items, new_items;
        for (std::uint64_t i = 0; i < n; ++i) {
            old_items.push_back(std::make_unique<item>());
            trel::obj_info* rec = enter(list, way, ref_of(*old_items.back()), obj_id(0x1000 + i));
            ASSERT_NE(rec, nullptr);
            rec->data = new trel::model_data;
        }
        for (const auto& o : old_items)
            list.remove(ref_of(*o));
        ASSERT_EQ(list.size(), 0u);
        for (std::uint64_t i = 0; i < n; ++i) {
            new_items.push_back(std::make_unique<item>());
            trel::obj_info* rec = enter(list, way, ref_of(*new_items.back()), obj_id(0x5000 + i));
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(rec->id, obj_id(0x5000 + i));
            EXPECT_EQ(rec->data, nullptr) << "no data of the record that held the place before";
            EXPECT_EQ(rec->model, nullptr);
        }
        EXPECT_EQ(list.size(), n);
        for (std::uint64_t i = 0; i < n; ++i) {
            EXPECT_EQ(list.object_info(obj_id(0x1000 + i)), nullptr) << i;
            EXPECT_FALSE(list.has_object_info(ref_of(*old_items[i]))) << i;
            const trel::obj_info* rec = list.object_info(obj_id(0x5000 + i));
            ASSERT_NE(rec, nullptr) << i;
            EXPECT_EQ(rec->object, ref_of(*new_items[i])) << i;
        }
        for (const auto& o : new_items)
            list.remove(ref_of(*o));
        EXPECT_EQ(list.size(), 0u);
    }
}

// Objects a read made where objects that went without telling the list
// stood: each takes the old record over, so one record stands for it, under
// its new id, and the old id finds nothing.
TEST(object_list, a_made_object_takes_over_a_record_left_at_its_address)
{
    for (const entry_way& way : entry_ways) {
        SCOPED_TRACE(way.name);
        trel::object_list list;
        if (way.reserved)
            list.reserve(8);
        item a, b;
        trel::obj_info* old = list.set_objectid(ref_of(a), id1);
        list.set_objectid(ref_of(b), obj_id(0x303));
        // a is gone and a new object stands at its address.
        trel::obj_info* now = enter(list, way, ref_of(a), id2);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now, old) << "the record at the address is taken over";
        EXPECT_EQ(now->id, id2);
        EXPECT_EQ(list.object_info(id1), nullptr);
        EXPECT_EQ(list.object_info(id2), now);
        EXPECT_EQ(list.object_info(ref_of(a)), now);
        EXPECT_EQ(list.size(), 2u);
        // Emptied and filled again: no record of before is found.
        list.remove(ref_of(a));
        list.remove(ref_of(b));
        EXPECT_EQ(list.size(), 0u);
        trel::obj_info* again = enter(list, way, ref_of(b), id1);
        EXPECT_EQ(list.object_info(id1), again);
        EXPECT_EQ(list.object_info(obj_id(0x303)), nullptr);
        EXPECT_FALSE(list.has_object_info(ref_of(a)));
        EXPECT_EQ(enter(list, way, obj_ref::null(), id2), nullptr);
    }
}

TEST(object_list, dealloc_hands_model_data_to_the_model_or_deletes_it)
{
    trel::object_list list;
    removing_model model;
    int deleted = 0;
    item a, b;
    trel::obj_info* with_model = list.object_info(ref_of(a));
    with_model->model = &model;
    auto* data_a = new counted_data(&deleted);
    with_model->data = data_a;
    trel::obj_info* without = list.object_info(ref_of(b));
    without->data = new counted_data(&deleted);
    const obj_id ida = with_model->id;

    list.dealloc(ref_of(a));
    ASSERT_EQ(model.removed.size(), 1u);
    EXPECT_EQ(model.removed[0], data_a);
    EXPECT_EQ(deleted, 1) << "deleted once, by the model";
    EXPECT_EQ(list.object_info(ida), nullptr);
    EXPECT_FALSE(list.has_object_info(ref_of(a)));

    list.dealloc(ref_of(b));
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(list.size(), 0u);
    list.dealloc(ref_of(b));
    EXPECT_EQ(deleted, 2);
}

TEST(object_list, remove_through_a_base_part_removes_the_whole_object)
{
    trel::object_list list;
    special_item s;
    item plain;
    list.object_info(obj_ref(special_item::kmv_class, &s));
    list.object_info(ref_of(plain));
    list.remove(obj_ref(item::kmv_class, static_cast<item*>(&s)));
    EXPECT_FALSE(list.has_object_info(obj_ref(special_item::kmv_class, &s)));
    EXPECT_EQ(list.size(), 1u);
    list.remove_all();
    EXPECT_EQ(list.size(), 0u);
}

TEST(object_list, remove_r_removes_what_the_root_reaches)
{
    trel::object_list list;
    node a, b, c, apart;
    a.next = &b;
    b.children.push_back(&c);
    for (node* n : {&a, &b, &c, &apart})
        list.object_info(ref_of(*n));
    list.remove_r(ref_of(a), trel::walk_pointers);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.has_object_info(ref_of(apart)));
}

TEST(object_list, a_held_list_serves_its_holder_and_others_after)
{
    // The holder goes on under its own hold; another thread waits for it
    // and then finds what the holder entered.
    trel::object_list list;
    item a;
    std::atomic<bool> done{false};
    std::thread other;
    {
        const auto hold = list.hold();
        other = std::thread([&] {
            EXPECT_NE(list.object_info(id1), nullptr);
            done = true;
        });
        EXPECT_NE(list.set_objectid(ref_of(a), id1), nullptr);
        EXPECT_EQ(list.object(id1), ref_of(a));
        EXPECT_FALSE(done.load());
    }
    other.join();
    EXPECT_TRUE(done.load());
}

TEST(object_list, free_all_destroys_every_object_and_empties_the_list)
{
    trel::object_list list;
    const int before = item::destroyed;
    auto* a = new item(1);
    auto* s = new special_item;
    list.set_objectid(ref_of(*a), id1);
    list.set_objectid(obj_ref(item::kmv_class, static_cast<item*>(s)), id2);
    int deleted = 0;
    auto* listed = new counting_ref(&deleted, true);
    list.ref_list(id1, listed);
    list.free_all();
    EXPECT_EQ(item::destroyed, before + 2);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.object_info(id1), nullptr);
    // The reference set went with it.
    item other;
    list.ref_update(id1, ref_of(other));
    EXPECT_EQ(listed->updates, 0);
    delete listed;
}

// Holds items every way an object can: owned alone, owned in a container,
// and only pointed at.
struct owner_of_items {
    virtual ~owner_of_items() = default;
    std::unique_ptr<item> owned;
    std::vector<std::unique_ptr<item>> owned_many;
    item* borrowed = nullptr;
    static void kmv_class_init(trel::cls<owner_of_items>& c)
    {
        c.member(&owner_of_items::owned, "owned");
        c.member(&owner_of_items::owned_many, "owned_many");
        c.member(&owner_of_items::borrowed, "borrowed");
    }
    static inline trel::cls<owner_of_items> kmv_class{"rfx_test::owner_of_items"};
};

// Every object of the list has an id of its own, those another one owns too
// (a read enters each object it makes): free_all destroys each object once,
// an owned one through its owner, whatever order the records are in.
TEST(object_list, free_all_destroys_an_owned_object_only_through_its_owner)
{
    for (const bool owner_first : {true, false}) {
        SCOPED_TRACE(owner_first ? "owner listed first" : "owned listed first");
        trel::object_list list;
        auto* h = new owner_of_items;
        h->owned = std::make_unique<item>(1);
        h->owned_many.push_back(std::make_unique<item>(2));
        h->owned_many.push_back(std::make_unique<special_item>());
        auto* pointed_at = new item(3);
        h->borrowed = pointed_at;
        std::vector<obj_ref> parts{ref_of(*h->owned), ref_of(*h->owned_many[0]),
                                   obj_ref(item::kmv_class, h->owned_many[1].get()).get_concrete_ref(),
                                   ref_of(*pointed_at)};
        std::uint64_t next = 0x700;
        if (owner_first)
            list.enter_made(obj_ref(owner_of_items::kmv_class, h), obj_id(next++));
        for (const obj_ref& r : parts)
            list.enter_made(r, obj_id(next++));
        if (!owner_first)
            list.enter_made(obj_ref(owner_of_items::kmv_class, h), obj_id(next++));
        const int before = item::destroyed;
        list.free_all();
        // Under the address sanitizer a second destruction aborts here; the
        // count shows it in any build.
        EXPECT_EQ(item::destroyed - before, 4) << "three owned items and the one pointed at, each once";
        EXPECT_EQ(list.size(), 0u);
    }
}

// The objects of many ids looked up at once are those looked up one by one:
// known ids give their objects, unknown and null ids the null reference.
TEST(object_list, objects_of_many_ids_are_found_as_one_by_one)
{
    trel::object_list list;
    std::vector<item> items(20);
    std::vector<obj_id> ids;
    for (std::size_t i = 0; i < items.size(); ++i) {
        list.enter_made(ref_of(items[i]), obj_id(0x500 + i));
        ids.push_back(obj_id(0x500 + i));
        if (i % 4 == 0)
            ids.push_back(obj_id(0x900 + i));
    }
    ids.push_back(obj_id::null());
    ids.push_back(ids.front());
    std::vector<obj_ref> found(ids.size(), ref_of(items[1]));
    list.objects(ids.data(), ids.size(), found.data());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_TRUE(found[i] == list.object(ids[i])) << i;
    EXPECT_TRUE(found.front() == ref_of(items[0]));
    EXPECT_TRUE(found.back() == ref_of(items[0]));
    EXPECT_TRUE(found[2] == ref_of(items[1]));
    EXPECT_TRUE(found[ids.size() - 2] == obj_ref::null()) << "the null id";
    EXPECT_TRUE(found[1] == obj_ref::null()) << "an unknown id";
    list.objects(ids.data(), 0, nullptr);
}

// A record that found its id taken is found by address only: when the one
// under the id goes, the id finds nothing, and free_all destroys only the
// object found by id.
TEST(object_list, a_record_whose_id_was_taken_never_stands_for_the_id)
{
    trel::object_list list;
    item* first = new item;
    item* kept = new item;
    item second;
    list.enter_made(ref_of(*first), id1);
    list.enter_made(ref_of(*kept), id2);
    trel::obj_info* late = list.enter_made(ref_of(second), id1);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(list.object(id1), ref_of(*first));
    list.set_objectref(id2, ref_of(*kept));
    EXPECT_EQ(list.object(id2), ref_of(*kept)) << "re-indexed in place, still found by id";
    list.remove(ref_of(*first));
    delete first;
    EXPECT_EQ(list.object_info(id1), nullptr);
    EXPECT_EQ(list.object_info(ref_of(second)), late);
    // A record made without an object and given one later stays found by
    // its id, and leaves the id when it is removed.
    list.mkmeta(obj_ref(), obj_id(0x303));
    item third;
    list.set_objectref(obj_id(0x303), ref_of(third));
    EXPECT_EQ(list.object(obj_id(0x303)), ref_of(third));
    list.remove(ref_of(third));
    EXPECT_EQ(list.object_info(obj_id(0x303)), nullptr);
    const int before = item::destroyed;
    list.free_all();
    EXPECT_EQ(item::destroyed - before, 1) << "only the object found by id";
    EXPECT_EQ(list.size(), 0u);
}

TEST(object_list, the_ids_references_are_listed_under_are_known_until_the_last_leaves)
{
    trel::object_list list;
    int deleted = 0;
    counting_ref r(&deleted, true);
    EXPECT_FALSE(list.has_references());
    list.ref_list(obj_id::null(), &r);
    EXPECT_FALSE(list.has_references());
    list.ref_list(id2, &r);
    list.ref_list(id1, &r);
    EXPECT_TRUE(list.has_references());
    std::vector<obj_id> listed{obj_id(0x999)};
    EXPECT_TRUE(list.listed_ids(listed, 2));
    EXPECT_EQ(listed, (std::vector<obj_id>{id1, id2})) << "ascending";
    EXPECT_FALSE(list.listed_ids(listed, 1));
    EXPECT_TRUE(listed.empty());
    list.ref_delist(id1, &r);
    EXPECT_TRUE(list.has_references());
    list.ref_delist(id2, &r);
    EXPECT_FALSE(list.has_references());
}

TEST(object_list, ref_list_ignores_null_ids_and_lists_a_reference_once)
{
    trel::object_list list;
    int deleted = 0;
    counting_ref r(&deleted, true);
    item a;
    for (const obj_id& id : {obj_id::null(), obj_id::na()}) {
        list.ref_list(id, &r);
        list.ref_update(id, ref_of(a));
    }
    EXPECT_EQ(r.updates, 0);
    list.ref_list(id1, &r);
    list.ref_list(id1, &r);
    list.ref_update(id1, ref_of(a));
    EXPECT_EQ(r.updates, 1);
    EXPECT_EQ(r.ptr_n(), &a);
    list.ref_delist(id1, &r);
    list.ref_update(id1, ref_of(a));
    EXPECT_EQ(r.updates, 1);
    list.ref_delist(id2, &r);
}

TEST(object_list, ref_update_drops_and_deletes_references_that_refuse)
{
    trel::object_list list;
    int deleted = 0;
    auto* refuses = new counting_ref(&deleted, false);
    counting_ref accepts(&deleted, true);
    list.ref_list(id1, refuses);
    list.ref_list(id1, &accepts);
    item a;
    list.ref_update(id1, ref_of(a));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(accepts.updates, 1);
    list.ref_update(id1, ref_of(a));
    EXPECT_EQ(accepts.updates, 2);
    EXPECT_EQ(deleted, 1);
}

// Random listing, delisting, updates (some references refusing them) and
// free_all over a few dozen ids, against a plain map of sets: every update
// reaches exactly the references listed under its id, and the listed ids are
// those with a reference. Many ids, so that the list's table grows while
// others stay listed; few, so that ids come back after their last reference
// left. TREL_REF_LIST_SEED=<n> repeats a run.
TEST(object_list, references_listed_at_random_match_a_plain_model)
{
    const char* given = std::getenv("TREL_REF_LIST_SEED");
    const std::uint64_t seed = given ? std::strtoull(given, nullptr, 10) : std::random_device()();
    std::mt19937_64 random(seed);
    SCOPED_TRACE("TREL_REF_LIST_SEED=" + std::to_string(seed));

    trel::object_list list;
    int deleted = 0;
    constexpr int kept_refs = 24;
    std::vector<std::unique_ptr<counting_ref>> kept;
    for (int i = 0; i < kept_refs; ++i)
        kept.push_back(std::make_unique<counting_ref>(&deleted, true));
    std::map<counting_ref*, int> expected_updates;
    std::map<obj_id, std::set<counting_ref*>> model;
    // A refusing reference is listed under one id only: the list deletes it.
    std::map<counting_ref*, obj_id> refusing;
    item target;
    const auto pick_id = [&] { return obj_id(0x1000 + random() % 48); };

    for (int step = 0; step < 20000; ++step) {
        const obj_id id = pick_id();
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            counting_ref* r = kept[random() % kept.size()].get();
            list.ref_list(id, r);
            model[id].insert(r);
            break;
        }
        case 3:
        case 4: {
            counting_ref* r = kept[random() % kept.size()].get();
            list.ref_delist(id, r);
            if (auto it = model.find(id); it != model.end() && it->second.erase(r) && it->second.empty())
                model.erase(it);
            break;
        }
        case 5: {
            auto* r = new counting_ref(&deleted, false);
            list.ref_list(id, r);
            model[id].insert(r);
            refusing[r] = id;
            break;
        }
        case 6: {
            const int before = deleted;
            int refused = 0;
            list.ref_update(id, ref_of(target));
            if (auto it = model.find(id); it != model.end()) {
                for (auto r = it->second.begin(); r != it->second.end();) {
                    if (refusing.erase(*r)) {
                        ++refused;
                        r = it->second.erase(r);
                    } else {
                        ++expected_updates[*r];
                        ++r;
                    }
                }
                if (it->second.empty())
                    model.erase(it);
            }
            ASSERT_EQ(deleted - before, refused) << "step " << step;
            break;
        }
        default:
            if (random() % 64 == 0) {
                list.free_all();
                model.clear();
                for (auto& [r, listed_under] : refusing)
                    delete r;
                refusing.clear();
            }
            break;
        }
        for (const auto& r : kept)
            ASSERT_EQ(r->updates, expected_updates[r.get()]) << "step " << step;
        std::vector<obj_id> listed;
        ASSERT_TRUE(list.listed_ids(listed, 1000));
        std::vector<obj_id> modeled;
        for (const auto& [listed_id, refs] : model)
            modeled.push_back(listed_id);
        ASSERT_EQ(listed, modeled) << "step " << step;
    }
    for (auto& [r, listed_under] : refusing) {
        list.ref_delist(listed_under, r);
        delete r;
    }
    for (const auto& r : kept)
        for (int i = 0; i < 48; ++i)
            list.ref_delist(obj_id(0x1000 + i), r.get());
    EXPECT_FALSE(list.has_references());
}

TEST(object_list, ref_free_clears_the_references_and_destroys_the_object)
{
    trel::object_list list;
    int deleted = 0;
    counting_ref r1(&deleted, true), r2(&deleted, true);
    auto* target = new item(3);
    const int before = item::destroyed;
    list.set_objectid(ref_of(*target), id1);
    list.ref_list(id1, &r1);
    list.ref_list(id1, &r2);
    list.ref_update(id1, ref_of(*target));
    ASSERT_EQ(r2.ptr_n(), target);
    list.ref_free(id1, ref_of(*target));
    EXPECT_EQ(item::destroyed, before + 1);
    EXPECT_EQ(r1.ptr_n(), nullptr);
    EXPECT_EQ(r2.ptr_n(), nullptr);
    EXPECT_TRUE(r1.state().needsupdate());
    EXPECT_EQ(list.object_info(id1), nullptr);
    list.ref_delist(id1, &r1);
    list.ref_delist(id1, &r2);
}

TEST(object_list, objectid_gives_a_live_object_one_id_in_the_process_wide_list)
{
    special_item s;
    const obj_ref part(item::kmv_class, static_cast<item*>(&s));
    const obj_id id = trel::objectid(obj_ref(special_item::kmv_class, &s));
    EXPECT_NE(id, obj_id::null());
    EXPECT_EQ(trel::objectid(part), id);
    EXPECT_EQ(trel::object_list::instance().object(id).ptr(), &s);
    EXPECT_EQ(trel::objectid(obj_ref(item::kmv_class, nullptr)), obj_id::null());
    trel::object_list::instance().remove(part);
    EXPECT_EQ(trel::object_list::instance().object_info(id), nullptr);
}

} // namespace
} // namespace rfx_test

namespace rfx_test {
namespace {

// Room made before a batch goes in: the batch enters without a rehash, and
// batch after batch the table grows by doubling, not once per batch.
TEST(make_room, a_batch_enters_without_rehash_and_growth_doubles)
{
    std::unordered_set<int> table;
    int next = 0;
    int growths = 0;
    for (int batch = 0; batch < 200; ++batch) {
        const std::size_t before = table.bucket_count();
        trel::make_room(table, 500);
        if (table.bucket_count() != before)
            ++growths;
        const std::size_t made = table.bucket_count();
        for (int i = 0; i < 500; ++i)
            table.insert(next++);
        ASSERT_EQ(table.bucket_count(), made) << "batch " << batch << " rehashed while it went in";
    }
    // 500 to 100,000 elements: about eight doublings.
    EXPECT_LE(growths, 10);
    EXPECT_EQ(table.size(), 100'000u);
}

} // namespace
} // namespace rfx_test
