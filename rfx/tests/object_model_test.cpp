// The default object model: header records for writing, its own list for
// what it reads, ids from the process-wide list, the post-read visited set,
// and the neutral answers of the model interface.

#include <gtest/gtest.h>

#include "ref_classes.h"
#include "rfx/objects/object_meta.h"
#include "test_classes.h"

namespace rfx_test {
namespace {

using trel::obj_id;
using trel::obj_ref;

// Removes the process-wide records of objects that die with the test.
struct forget {
    std::vector<obj_ref> objects;
    // Clears the process-wide records while the objects still exist. The tests declare their
    // forget after the items it names, so it is destroyed before them. A record left behind would
    // outlive its object, and a later object at the same address would be found under the old id.
    ~forget()
    {
        for (const auto& r : objects)
            trel::object_list::instance().remove(r);
    }
};

// Two models are used because the header record is shared between them: the second do_externalize
// returns the same pointer with new contents. Anything needed from the first write must therefore
// be copied out before the second.
TEST(default_object_model, writes_every_object_under_one_header_record)
{
    trel::default_object_model m1, m2;
    item a, b;
    forget cleanup{{ref_of(a), ref_of(b)}};
    const trel::object_meta* first = m1.do_externalize(ref_of(a));
    ASSERT_NE(first, nullptr);
    const obj_id id_a = first->id();
    EXPECT_EQ(id_a, trel::objectid(ref_of(a)));
    EXPECT_EQ(first->version(), trel::obj_version::base_version());
    EXPECT_EQ(first->serializer_id(), trel::srl_id());
    EXPECT_TRUE(first->referred().empty());
    // Kept by value, since first and second turn out to be the same record and comparing their
    // times later would prove nothing.
    const std::time_t stamp = first->time();

    const trel::object_meta* second = m2.do_externalize(ref_of(b));
    EXPECT_EQ(second, first) << "shared by every default model on this thread";
    EXPECT_NE(second->id(), id_a) << "the first write's id is overwritten";
    EXPECT_EQ(second->id(), trel::objectid(ref_of(b)));
    EXPECT_EQ(second->time(), stamp) << "the time of the first use";
    // The same object keeps its id.
    EXPECT_EQ(m1.do_externalize(ref_of(a))->id(), id_a);
}

TEST(default_object_model, ids_come_from_the_process_wide_list_records_from_its_own)
{
    trel::default_object_model m;
    special_item s;
    const obj_ref whole(special_item::kmv_class, &s);
    const obj_ref part(item::kmv_class, static_cast<item*>(&s));
    forget cleanup{{whole}};

    EXPECT_EQ(m.objectid(obj_ref(item::kmv_class, nullptr)), obj_id::null());
    EXPECT_EQ(m.objectinfo(obj_ref(item::kmv_class, nullptr)), nullptr);
    // Asked through the base part, the id is still that of the complete object, so part and whole
    // agree.
    const obj_id global = m.objectid(part);
    EXPECT_EQ(m.objectid(whole), global);
    // The model's own list has no record of s yet, so a lookup by reference answers from the
    // process-wide one.
    EXPECT_EQ(m.objectinfo(part), trel::object_list::instance().object_info(whole));

    const obj_id read{0xabc};
    // From here s has two ids: 0xabc in the model's list and global in the process-wide list. A
    // lookup by id searches the model's list alone, so global finds nothing there.
    m.setid(part, read);
    ASSERT_NE(m.objectinfo(read), nullptr);
    EXPECT_EQ(m.objectinfo(read)->object, whole);
    EXPECT_EQ(m.objectid(whole), global) << "ids still answer from the process-wide list";
    EXPECT_EQ(m.objectinfo(global), nullptr);

    // What a reader reports lands in the model's own list.
    item other;
    m.internalized(ref_of(other), trel::object_meta(obj_id(0xdef), 3));
    ASSERT_NE(m.objectinfo(obj_id(0xdef)), nullptr);
    EXPECT_EQ(m.objectinfo(obj_id(0xdef))->object, ref_of(other));
    // The record keeps the reference exactly as passed, here part, whereas setid given the same
    // part recorded whole.
    m.move_object(obj_id(0xdef), part);
    EXPECT_EQ(m.objectinfo(obj_id(0xdef))->object, part);
    m.rmobj(whole);
    EXPECT_EQ(m.objectinfo(read), nullptr);
}

TEST(default_object_model, post_intl_answers_once_per_reading)
{
    // The visited set goes by address, so plain ints serve. internalize_complete empties it, and x
    // counts as new again.
    trel::default_object_model m;
    int x = 0, y = 0;
    EXPECT_TRUE(m.post_intl(&x));
    EXPECT_FALSE(m.post_intl(&x));
    EXPECT_TRUE(m.post_intl(&y));
    m.internalize_complete();
    EXPECT_TRUE(m.post_intl(&x));
}

TEST(default_object_model, reading_makes_new_objects_and_finds_nothing)
{
    trel::default_object_model m;
    item a;
    // Starts out pointing at a, so the null found after do_internalize shows that the call cleared
    // it.
    obj_ref r = ref_of(a);
    EXPECT_TRUE(m.do_internalize(obj_id(1), 0, r, nullptr));
    EXPECT_EQ(r, obj_ref::null());
    EXPECT_EQ(m.find(obj_id(1)), obj_ref::null());
    obj_ref expected(item::kmv_class, nullptr);
    EXPECT_EQ(m.request(expected, obj_id(1)), expected);
    EXPECT_EQ(m.object(ref_of(a)), ref_of(a));
    // The answer is true but nothing is deleted: a lives on the stack.
    EXPECT_TRUE(m.destroy_ref(ref_of(a), trel::object_meta()));
    EXPECT_FALSE(m.throw_on_undefined());
}

TEST(default_object_model, references_listed_with_it_follow_its_own_list)
{
    trel::default_object_model m;
    item a;
    trel::ref<item> r;
    // The model is set before the id, so that the id lists r with m and not with the process-wide
    // list.
    r.set_model(&m);
    r.object_id(obj_id(0x10));
    m.ref_update(obj_id(0x10), ref_of(a));
    EXPECT_EQ(r.ptr_n(), &a);
    EXPECT_EQ(r.ptr(), &a);
    // The process-wide list does not know it.
    item b;
    trel::ref_base::update(obj_id(0x10), ref_of(b));
    EXPECT_EQ(r.ptr_n(), &a);
}

TEST(default_object_model, rmobj_r_forgets_a_whole_graph)
{
    trel::default_object_model m;
    node a, b, c;
    a.next = &b;
    b.link = &c;
    m.setid(ref_of(a), obj_id(1));
    m.setid(ref_of(b), obj_id(2));
    m.setid(ref_of(c), obj_id(3));
    m.rmobj_r(ref_of(a), trel::walk_pointers);
    EXPECT_EQ(m.objectinfo(obj_id(1)), nullptr);
    EXPECT_EQ(m.objectinfo(obj_id(2)), nullptr);
    EXPECT_NE(m.objectinfo(obj_id(3)), nullptr) << "references were not asked to be followed";
    // Starts from a again although its record is gone: the walk follows the members of the
    // objects, not the records. With walk_refs added it gets from b through link to c.
    m.rmobj_r(ref_of(a), trel::walk_pointers | trel::walk_refs);
    EXPECT_EQ(m.objectinfo(obj_id(3)), nullptr);
}

// A model that overrides only the visited set gets the neutral answers.
TEST(object_model, base_operations_are_neutral)
{
    test_model m;
    trel::object_model& base = m;
    item a;
    EXPECT_EQ(base.do_externalize(ref_of(a)), nullptr) << "nothing to write";
    EXPECT_EQ(base.objectinfo(ref_of(a)), nullptr);
    EXPECT_EQ(base.objectinfo(obj_id(1)), nullptr);
    EXPECT_EQ(base.object(ref_of(a)), ref_of(a));
    EXPECT_TRUE(base.destroy_ref(ref_of(a), trel::object_meta()));
}

} // namespace
} // namespace rfx_test

namespace rfx_test {
namespace {

TEST(object_size, arithmetic_comparison_and_descriptor)
{
    const trel::object_size a(100), b(-30);
    EXPECT_EQ((a + b).value(), 70);
    EXPECT_EQ((b - a).value(), -130);
    trel::object_size c = a;
    c += b;
    // 100 - 30 - 5 = 65; values are signed, as b - a = -130 above shows.
    c -= trel::object_size(5);
    EXPECT_EQ(c.value(), 65);
    EXPECT_TRUE(b < a);
    EXPECT_TRUE(a > b);
    EXPECT_TRUE(trel::object_size() == trel::object_size::null);
    EXPECT_EQ(trel::object_size::null.value(), 0);

    const auto& d = trel::cls_reg::get_cls(trel::cls_id("trel::object_size"));
    EXPECT_EQ(&d, &trel::object_size::kmv_class);
    const auto& members = trel::object_size::kmv_class.get_members();
    // Must hold before members[0] is read below.
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]->name(), trel::mbr_id("_objectsize"));
    EXPECT_EQ(members[0]->get_cls().clsid().text(), "trel::sint64");
    // get_const_ptr gives the address of the member inside a. The cast to std::int64_t relies on
    // the member class checked just above.
    EXPECT_EQ(*static_cast<const std::int64_t*>(members[0]->get_const_ptr(&a)), 100);
}

} // namespace
} // namespace rfx_test
