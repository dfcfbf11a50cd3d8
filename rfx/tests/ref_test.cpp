// Smart references: resolution through a model, retargeting, and the entries
// that copies, assignments and destructions leave in object lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ref_classes.h"
#include "test_classes.h"

namespace rfx_test {
namespace {

using trel::obj_id;
using trel::obj_ref;
using trel::ref;

// Two distinct ids that the tests use as targets. Models in these tests are local, so what one
// test lists or loads under them in its model is gone when the test ends.
const obj_id ref_id1{0x11};
const obj_id ref_id2{0x22};

// A reference whose fields are set directly, as a reader that writes them one
// at a time may leave them.
struct raw_ref : ref<item> {
    using ref<item>::ref;
    // Writes the fields directly instead of going through object_id(), so no entry in a list moves
    // and the cached pointer stays as it was, even when it no longer fits the target.
    void overwrite(const obj_id& target, const trel::reference_state& state)
    {
        _target = target;
        _state = state;
    }
};

TEST(obj_ref, converts_to_the_class_or_a_base_part_or_null)
{
    // special_item derives from extra first and item second, so its item part lies at a non-zero
    // offset and conversions have to adjust the address.
    special_item s;
    grandchild gc;
    const obj_ref whole(special_item::kmv_class, &s);
    // A reference to the item part, typed as item.
    const obj_ref part(item::kmv_class, static_cast<item*>(&s));
    // Guards the checks below: if both addresses were equal, a conversion that merely handed back
    // the stored address would pass as well.
    ASSERT_NE(static_cast<void*>(static_cast<item*>(&s)), static_cast<void*>(&s));

    EXPECT_EQ(static_cast<special_item*>(whole), &s);
    EXPECT_EQ(static_cast<item*>(whole), static_cast<item*>(&s));
    EXPECT_EQ(static_cast<extra*>(whole), static_cast<extra*>(&s));
    EXPECT_EQ(static_cast<item*>(part), static_cast<item*>(&s));
    // From the item part to another base of the same object.
    EXPECT_EQ(static_cast<extra*>(part), static_cast<extra*>(&s));
    // A class that is neither the object's own nor one of its bases gives null, not a
    // reinterpreted address. The same holds for null references and for a descriptor with a null
    // address.
    EXPECT_EQ(static_cast<unrelated*>(whole), nullptr);
    EXPECT_EQ(static_cast<item*>(obj_ref(grandchild::kmv_class, &gc)), nullptr);
    EXPECT_EQ(static_cast<item*>(obj_ref::null()), nullptr);
    EXPECT_EQ(static_cast<item*>(obj_ref(item::kmv_class, nullptr)), nullptr);
}

TEST(obj_ref, concrete_ref_is_the_whole_object_with_its_most_derived_class)
{
    special_item s;
    // Starts from the address of the inner item part. Since item is polymorphic, the full object
    // can be found from there, so both the class and the address must change on the way to the
    // concrete reference.
    const obj_ref part(item::kmv_class, static_cast<item*>(&s));
    const obj_ref whole = part.get_concrete_ref();
    EXPECT_EQ(whole.cls(), &special_item::kmv_class);
    EXPECT_EQ(whole.ptr(), &s);
    // Either half missing, the address or the descriptor, gives the null reference.
    EXPECT_EQ(obj_ref(item::kmv_class, nullptr).get_concrete_ref(), obj_ref::null());
    EXPECT_EQ(obj_ref(nullptr, &s).get_concrete_ref(), obj_ref::null());
}

TEST(obj_ref, equality_hash_and_order)
{
    item a, b;
    const obj_ref ra(item::kmv_class, &a);
    const obj_ref rb(item::kmv_class, &b);
    // Same address, other descriptor: not equal, but the same place in
    // orders and hashes, which go by address.
    const obj_ref ra_other(extra::kmv_class, &a);
    EXPECT_EQ(ra, obj_ref(item::kmv_class, &a));
    EXPECT_FALSE(ra == rb);
    EXPECT_FALSE(ra == ra_other);
    EXPECT_EQ(obj_ref::hash_t{}(ra), obj_ref::hash_t{}(ra_other));
    // Which of the two locals has the lower address is not fixed, so the expected order is
    // computed from the pointers instead of written down.
    EXPECT_EQ(std::less<obj_ref>{}(ra, rb), std::less<const void*>{}(&a, &b));
    // Neither is less than the other, so an ordered set would treat them as one key although
    // operator== tells them apart.
    EXPECT_FALSE(std::less<obj_ref>{}(ra, ra_other));
    EXPECT_FALSE(std::less<obj_ref>{}(ra_other, ra));
    EXPECT_EQ(obj_ref::null().cls(), nullptr);
    EXPECT_EQ(obj_ref::null().ptr(), nullptr);
}

TEST(reference_state, only_up_to_date_needs_no_update)
{
    // Two values ask for an update: 0, which a fresh state has, and 2, which set_needsupdate()
    // leaves. Testing for 2 alone would take a state that was never resolved for a current one.
    trel::reference_state s;
    EXPECT_EQ(s.value(), 0u);
    EXPECT_TRUE(s.needsupdate());
    s.set_uptodate();
    EXPECT_EQ(s.value(), 1u);
    EXPECT_FALSE(s.needsupdate());
    s.set_needsupdate();
    EXPECT_EQ(s.value(), 2u);
    EXPECT_TRUE(s.needsupdate());
}

// Resolution through a model: the cache first, then find, then request.
TEST(ref, resolves_through_find_then_request)
{
    item in_memory(1), loaded(2);
    const obj_id unknown{0x99};
    struct row {
        const char* name;
        obj_id target;
        item* expected;
        int finds;
        int requests;
    };
    // For the second row, find() misses because in_memory holds just ref_id1, then request() takes
    // the object from loadable: one find, one request. The unknown id goes the same way but ends
    // with null.
    const row rows[] = {
        {"in memory: found", ref_id1, &in_memory, 1, 0},
        {"loadable: requested", ref_id2, &loaded, 1, 1},
        {"unknown: null after both", unknown, nullptr, 1, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A new model for each row starts the counters at 0 and forgets what an earlier row
        // loaded. It is declared before x, so x can still delist itself when it is destroyed.
        test_model m;
        m.in_memory[ref_id1] = ref_of(in_memory);
        m.loadable[ref_id2] = ref_of(loaded);
        ref<item> x;
        // With the model set first, object_id() lists x there under the target. A later request()
        // then also reaches x through update_ref() while x is still resolving.
        x.set_model(&m);
        x.object_id(r.target);
        EXPECT_EQ(x.ptr_t(), r.expected);
        EXPECT_EQ(m.finds, r.finds);
        EXPECT_EQ(m.requests, r.requests);
        // A resolved reference answers from its cache.
        EXPECT_EQ(x.ptr(), r.expected);
        // The counts are compared again just for rows that resolved. How often an unknown id is
        // asked for again is left open here.
        if (r.expected) {
            EXPECT_EQ(m.finds, r.finds);
            EXPECT_EQ(m.requests, r.requests);
            EXPECT_EQ(&*x, r.expected);
        }
    }
}

TEST(ref, ptr_without_model_or_target_asks_nobody)
{
    test_model m;
    ref<item> none;
    EXPECT_EQ(none.ptr(), nullptr);
    EXPECT_EQ(none.ptr_t(), nullptr);
    none.set_model(&m);
    EXPECT_EQ(none.ptr(), nullptr);
    // Neither counter can be negative, so a sum of 0 means that neither find() nor request() was
    // called.
    EXPECT_EQ(m.finds + m.requests, 0);
    EXPECT_EQ(none.state().value(), 1u) << "a null target resolves to null once";

    // A target but no model: the cache, whatever it holds.
    ref<item> unbound{ref_id1};
    EXPECT_EQ(unbound.ptr(), nullptr);
    EXPECT_EQ(unbound.ptr_t(), nullptr);
}

TEST(ref, clearptr_makes_the_next_resolution_ask_again)
{
    item a(1);
    test_model m;
    m.in_memory[ref_id1] = ref_of(a);
    ref<item> x;
    x.set_model(&m);
    x.object_id(ref_id1);
    ASSERT_EQ(x.ptr(), &a);
    ASSERT_EQ(m.finds, 1);
    // Drops the cached pointer but keeps the target id, so the next ptr() has something to look up
    // and finds goes from 1 to 2.
    x.clearptr();
    EXPECT_EQ(x.ptr_n(), nullptr);
    EXPECT_TRUE(x.state().needsupdate());
    EXPECT_EQ(x.ptr(), &a);
    EXPECT_EQ(m.finds, 2);
}

TEST(ref, null_target_forgets_a_stale_pointer_in_ptr_t_only)
{
    item a(1);
    raw_ref x(&a);
    // Leaves a null target, a state of 0 and the old pointer to a. ptr() has to be checked before
    // ptr_t(), because ptr_t() clears that pointer.
    x.overwrite(obj_id::null(), trel::reference_state());
    ASSERT_EQ(x.ptr_n(), &a);
    // ptr() hands out the cache as it is.
    EXPECT_EQ(x.ptr(), &a);
    EXPECT_EQ(x.ptr_t(), nullptr);
    EXPECT_EQ(x.ptr_n(), nullptr);
    EXPECT_FALSE(x.state().needsupdate());
}

TEST(ref, live_object_gets_its_id_from_the_model_when_asked)
{
    item a(1);
    // The model outlives the references listed with it.
    test_model m;
    ref<item> x(&a);
    // Without a model to ask, a reference made from a live object reports na(): there is an
    // object, but its id is not known. This differs from null(), which means no object.
    EXPECT_EQ(x.object_id(), obj_id::na());
    EXPECT_EQ(x.ptr(), &a);
    EXPECT_FALSE(x.state().needsupdate());

    x.set_model(&m);
    // This getter has a side effect: it takes the id from the model, makes it the target and lists
    // the reference under it, which the count below confirms.
    const obj_id id = x.object_id();
    EXPECT_EQ(id, trel::objectid(ref_of(a)));
    EXPECT_NE(id, obj_id::na());
    EXPECT_EQ(m.count(id, &x), 1u);

    ref<item> nothing(static_cast<item*>(nullptr));
    EXPECT_EQ(nothing.object_id(), obj_id::null());
    trel::object_list::instance().remove(ref_of(a));
}

TEST(ref, retargeting_moves_the_entry_and_the_same_id_changes_nothing)
{
    item a(1);
    test_model m;
    m.in_memory[ref_id1] = ref_of(a);
    ref<item> x;
    x.set_model(&m);
    x.object_id(ref_id1);
    ASSERT_EQ(x.ptr(), &a);

    x.object_id(ref_id1);
    EXPECT_EQ(x.ptr_n(), &a) << "retargeting to the same id keeps the cache";
    EXPECT_EQ(m.count(ref_id1, &x), 1u);

    // Another id makes the cached pointer wrong, so it is dropped, and the entry moves from the
    // old id to the new one.
    x.object_id(ref_id2);
    EXPECT_EQ(x.ptr_n(), nullptr);
    EXPECT_EQ(m.count(ref_id1, &x), 0u);
    EXPECT_EQ(m.count(ref_id2, &x), 1u);

    // A null target is not listed, so the model ends up with no entries at all.
    x.object_id(obj_id::null());
    EXPECT_TRUE(m.listed.empty());
    EXPECT_EQ(m.unknown_delists + m.double_lists, 0);
}

TEST(ref, set_model_moves_the_entry_between_models)
{
    test_model m1, m2;
    ref<item> x;
    x.set_model(&m1);
    x.object_id(ref_id1);
    ASSERT_EQ(m1.count(ref_id1, &x), 1u);
    x.set_model(&m2);
    EXPECT_EQ(m1.count(ref_id1, &x), 0u);
    EXPECT_EQ(m2.count(ref_id1, &x), 1u);
    // Setting the same model again must not list the reference a second time; test_model would
    // count that in double_lists.
    x.set_model(&m2);
    EXPECT_EQ(m2.count(ref_id1, &x), 1u);
    x.set_model(nullptr);
    EXPECT_TRUE(m2.listed.empty());
    // Now in the process-wide list, which updates it.
    item a(5);
    trel::ref_base::update(ref_id1, ref_of(a));
    EXPECT_EQ(x.ptr_n(), &a);
    EXPECT_EQ(m1.unknown_delists + m2.unknown_delists + m1.double_lists + m2.double_lists, 0);
}

TEST(ref, compares_and_orders_by_target_id)
{
    const ref<item> a{obj_id(1)}, b{obj_id(2)}, a2{obj_id(1)};
    // The top bit is set: read as a signed number this id would be negative and sort before 2.
    const ref<item> high{obj_id(0x8000000000000000ULL)};
    EXPECT_TRUE(a == a2);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < high) << "ids order as unsigned numbers";
    EXPECT_FALSE(a < a2);
}

// The entries a model holds after each step of a script of copies,
// assignments and destructions: every live listed reference once under its
// target, nothing else.
TEST(ref, copies_and_assignments_keep_the_model_entries_exact)
{
    using slot = std::optional<ref<item>>;
    // Each step works on the slots and models as the steps before it left them, so their order
    // matters. A slot is an optional, which holds its reference in place and so gives it a fixed
    // address while it lives.
    struct step {
        const char* name;
        std::function<void(std::array<slot, 3>&, test_model&, test_model&)> run;
    };
    const step steps[] = {
        {"listed original", [](auto& s, auto& m, auto&) {
             s[0].emplace();
             s[0]->set_model(&m);
             s[0]->object_id(ref_id1);
         }},
        {"copy of it", [](auto& s, auto&, auto&) { s[1].emplace(*s[0]); }},
        {"assign a reference to another id", [](auto& s, auto& m, auto&) {
             s[2].emplace();
             s[2]->set_model(&m);
             s[2]->object_id(ref_id2);
             *s[2] = *s[0];
         }},
        {"assign to itself", [](auto& s, auto&, auto&) {
             // An assignment that delisted the target before reading the source would lose the id
             // here, since both are the same object.
             auto& self = *s[2];
             *s[2] = self;
         }},
        {"destroy the original first", [](auto& s, auto&, auto&) { s[0].reset(); }},
        {"assign from a reference of another model", [](auto& s, auto&, auto& other) {
             // This reference dies when the step returns, so its entry must leave the other model
             // while s[1] keeps an entry of its own.
             ref<item> o;
             o.set_model(&other);
             o.object_id(ref_id2);
             *s[1] = o;
         }},
        {"copy assigned over an unlisted one", [](auto& s, auto&, auto&) {
             // Built from an id alone, it has no entry in either model. An assignment that tried
             // to remove one from them would show up in unknown_delists.
             s[0].emplace(obj_id(0x33));
             *s[0] = *s[2];
         }},
        {"destroy the rest", [](auto& s, auto&, auto&) {
             s[2].reset();
             s[1].reset();
             s[0].reset();
         }},
    };
    test_model m, other;
    std::array<slot, 3> s;
    for (const auto& st : steps) {
        SCOPED_TRACE(st.name);
        st.run(s, m, other);
        // Built afresh from the live slots after each step. A multiset keeps duplicates, so a
        // reference listed twice makes the comparison fail too.
        std::multiset<test_model::entry> expected_m, expected_other;
        for (const auto& r : s) {
            if (!r)
                continue;
            const obj_id id = r->object_id();
            if (id == obj_id::null() || id == obj_id::na())
                continue;
            // The star unwraps the optional, not the reference, so the address taken is that of
            // the reference itself, which is what the model lists.
            if (r->model() == &m)
                expected_m.insert({id, &*r});
            else if (r->model() == &other)
                expected_other.insert({id, &*r});
        }
        EXPECT_EQ(m.listed, expected_m);
        EXPECT_EQ(other.listed, expected_other);
        EXPECT_EQ(m.double_lists + m.unknown_delists, 0);
        EXPECT_EQ(other.double_lists + other.unknown_delists, 0);
    }
    EXPECT_TRUE(m.listed.empty());
    EXPECT_TRUE(other.listed.empty());
}

// The same through real object lists: after the references are gone, an
// update of their ids must touch none of them (AddressSanitizer reports a
// list that kept one).
TEST(ref, destroyed_copies_leave_no_entry_in_object_lists)
{
    // r[0] is the original, r[1] its copy and r[2] the one assigned to. The orders vary which of
    // them goes first, in the middle and last.
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        trel::default_object_model m;
        item a(1), b(2);
        {
            std::array<std::unique_ptr<ref<item>>, 3> r;
            r[0] = std::make_unique<ref<item>>();
            r[0]->set_model(&m);
            r[0]->object_id(ref_id1);
            r[1] = std::make_unique<ref<item>>(*r[0]);
            r[2] = std::make_unique<ref<item>>();
            r[2]->set_model(&m);
            // Listed under 0x44 first, so that the assignment has an entry to move. The update of
            // 0x44 after the block would reach r[2] if the old entry had stayed.
            r[2]->object_id(obj_id(0x44));
            *r[2] = *r[1];
            // Unmodelled copies go to the process-wide list.
            ref<item> loose{ref_id2};
            // Moves the reference away from ref_id2, so that both ids can be probed after the
            // block: 0x55 for entries left by destruction, ref_id2 for one left by retargeting.
            loose.object_id(obj_id(0x55));
            ref<item> loose_copy(loose);

            m.ref_update(ref_id1, ref_of(a));
            for (const auto& x : r)
                EXPECT_EQ(x->ptr_n(), &a);
            trel::ref_base::update(obj_id(0x55), ref_of(b));
            EXPECT_EQ(loose.ptr_n(), &b);
            EXPECT_EQ(loose_copy.ptr_n(), &b);
            for (int i : order)
                r[i].reset();
        }
        m.ref_update(ref_id1, ref_of(b));
        m.ref_update(obj_id(0x44), ref_of(b));
        trel::ref_base::update(obj_id(0x55), ref_of(a));
        trel::ref_base::update(ref_id2, ref_of(a));
    }
}

// However many references name one object, each is updated while listed
// and reached no more once destroyed (a destroyed one that stayed listed
// would be written to after its end).
TEST(ref, many_references_to_one_object_stay_listed_exactly)
{
    for (const int n : {1, 4, 5, 12, 1000}) {
        SCOPED_TRACE(n);
        trel::default_object_model m;
        item a(1), b(2);
        // Lists hold the addresses of references, so each is allocated on its own and stays put
        // when the vector grows.
        std::vector<std::unique_ptr<ref<item>>> refs;
        for (int i = 0; i < n; ++i) {
            refs.push_back(std::make_unique<ref<item>>());
            refs.back()->set_model(&m);
            refs.back()->object_id(ref_id1);
        }
        refs.push_back(std::make_unique<ref<item>>(*refs.front()));
        m.ref_update(ref_id1, ref_of(a));
        for (const auto& r : refs)
            EXPECT_EQ(r->ptr_n(), &a);
        // Resets every second reference, between neighbours that stay. With n = 4 there are five
        // with the copy: 0, 2 and 4 go, 1 and 3 must still follow the update to b.
        for (std::size_t i = 0; i < refs.size(); i += 2)
            refs[i].reset();
        m.ref_update(ref_id1, ref_of(b));
        for (const auto& r : refs) {
            if (r) {
                EXPECT_EQ(r->ptr_n(), &b);
            }
        }
        refs.clear();
        // Updates an id whose references are all gone, which must work without touching any of
        // them.
        m.ref_update(ref_id1, ref_of(a));
    }
}

TEST(ref, free_destroys_the_target_through_the_list_and_clears_the_references)
{
    trel::default_object_model m;
    // Allocated with new because free() ends its life; an object on the stack would be destroyed
    // twice.
    auto* target = new item(7);
    // The counter is static and other tests add to it, so the test compares against its value at
    // this point.
    const int destroyed = item::destroyed;
    m.setid(ref_of(*target), ref_id1);
    ref<item> x, y;
    for (auto* r : {&x, &y}) {
        r->set_model(&m);
        r->object_id(ref_id1);
    }
    // Fills both caches. x.free() works from the cached pointer, and y must hold one for its
    // clearing to prove anything.
    m.ref_update(ref_id1, ref_of(*target));
    ASSERT_EQ(y.ptr_n(), target);
    x.free();
    EXPECT_EQ(item::destroyed, destroyed + 1);
    EXPECT_EQ(x.ptr_n(), nullptr);
    EXPECT_EQ(y.ptr_n(), nullptr);
    EXPECT_EQ(m.objectinfo(ref_id1), nullptr);
    // Nothing cached: nothing to free.
    x.free();
    EXPECT_EQ(item::destroyed, destroyed + 1);
}

} // namespace
} // namespace rfx_test
