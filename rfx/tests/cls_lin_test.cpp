// Flattening registered classes into leaves sorted by offset, and the
// registry that keeps them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rfx/descriptors/cls_lin_factory.h"
#include "rfx/tests/desc_classes.h"

namespace {

using namespace desc_test;

// Checks how a registered class is flattened into leaf fields, each with a path, a kind and an
// offset, and how the registry keeps the result. Most tests call flat, which runs init_cls before
// get_cls because get_cls throws for a class that has not been flattened. They hand the fields to
// expect_leaves, which compares them in order with offsets measured on a real object. The registry
// is one instance for the whole program, so a class flattened in one test stays flattened in the
// next.
const trel::cls_lin& flat(const trel::cls_base& c)
{
    trel::cls_lin_reg::instance().init_cls(c);
    return trel::cls_lin_reg::instance().get_cls(c);
}

// Measuring on a live object avoids fixed numbers and also works for classes with bases, where
// offsetof is not guaranteed.
std::int64_t offset_in(const void* object, const void* member)
{
    return static_cast<const char*>(member) - static_cast<const char*>(object);
}

enum class kind { primitive, string, ptr, ref, sequence, array, map };

kind kind_of(const trel::field& f)
{
    if (f.is_primitive())
        return kind::primitive;
    if (f.is_string())
        return kind::string;
    if (f.is_ptr())
        return kind::ptr;
    if (f.is_ref())
        return kind::ref;
    if (f.is_map())
        return kind::map;
    // A leaf can be an array and a sequence at once, as the vector in A is, so this question has
    // to come before the fallback to sequence.
    if (f.is_array())
        return kind::array;
    return kind::sequence;
}

struct leaf {
    std::string path;
    kind k;
    std::int64_t offset;
};

void expect_leaves(const trel::field_list& fields, const std::vector<leaf>& expected)
{
    // The sizes must match before the loop indexes fields. A fatal assertion returns from this
    // helper only, not from the calling test.
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(fields[i]->name().text(), expected[i].path);
        EXPECT_EQ(kind_of(*fields[i]), expected[i].k);
        EXPECT_EQ(fields[i]->offset(), expected[i].offset);
    }
}

TEST(ClsLin, BaseAndMembersOfSeveralKindsSortedByOffset)
{
    const A a;
    const trel::cls_lin& lin = flat(A::kmv_class);
    EXPECT_EQ(lin.clsid(), trel::cls_id("P::A"));
    EXPECT_EQ(lin.cls(), &A::kmv_class);
    // A leaf list made from a compiled class refers to its descriptor and has no description.
    EXPECT_EQ(lin.description(), nullptr);
    // Registered v, s, x; in memory b1 (base), x, s, v.
    expect_leaves(lin.fields(), {
                                    {"P::A::P::B::b1", kind::primitive, offset_in(&a, &a.b1)},
                                    {"P::A::x", kind::primitive, offset_in(&a, &a.x)},
                                    {"P::A::s", kind::string, offset_in(&a, &a.s)},
                                    {"P::A::v", kind::array, offset_in(&a, &a.v)},
                                });

    const auto& v = dynamic_cast<const trel::field_array&>(*lin.fields()[3]);
    EXPECT_TRUE(v.is_sequence());
    EXPECT_FALSE(v.is_dynamic());
    // The number of items belongs to the object and not to the type, so the static size is 0;
    // sequence_size reads the real count below.
    EXPECT_EQ(v.size(), 0u);
    // Item leaves are measured from the start of one item, hence offset 0. The path ends in "::"
    // because an item has no member name.
    expect_leaves(v.fields(), {{"trel::sint32::", kind::primitive, 0}});
    EXPECT_EQ(v.fields()[0]->size(), 4u);

    A filled;
    filled.v = {1, 2, 3};
    filled.s = "hello";
    // sequence_size expects the address of the container, so ext_ptr first steps from the object
    // to its member v.
    EXPECT_EQ(v.sequence_size(v.ext_ptr(&filled)), 3u);
    EXPECT_EQ(v.int_ptr(&filled), static_cast<void*>(&filled.v));
    const auto& s = dynamic_cast<const trel::field_string&>(*lin.fields()[2]);
    // The length of "hello" without a terminator.
    EXPECT_EQ(s.string_size(s.ext_ptr(&filled)), 5u);
    EXPECT_TRUE(s.is_dynamic());
    EXPECT_EQ(s.size(), 0u);
}

TEST(ClsLin, FixedArrayPointerReferenceMapSetAndObjRef)
{
    const kinds k;
    const trel::cls_lin& lin = flat(kinds::kmv_class);
    // The array's items are leaves of their own, all with the array's path;
    // the obj_ref member has none.
    expect_leaves(lin.fields(), {
                                    {"desc_test::kinds::code", kind::primitive, offset_in(&k, &k.code[0])},
                                    {"desc_test::kinds::code", kind::primitive, offset_in(&k, &k.code[1])},
                                    {"desc_test::kinds::code", kind::primitive, offset_in(&k, &k.code[2])},
                                    {"desc_test::kinds::px", kind::ptr, offset_in(&k, &k.px)},
                                    {"desc_test::kinds::ry", kind::ref, offset_in(&k, &k.ry)},
                                    {"desc_test::kinds::by_name", kind::map, offset_in(&k, &k.by_name)},
                                    {"desc_test::kinds::ids", kind::sequence, offset_in(&k, &k.ids)},
                                });
    EXPECT_EQ(lin.fields()[0]->size(), 1u);
    // Indices 3 and 4 are px and ry. The size of 8 assumes a platform with 64-bit pointers.
    for (std::size_t i : {3u, 4u}) {
        EXPECT_EQ(lin.fields()[i]->size(), 8u);
        EXPECT_TRUE(lin.fields()[i]->has_ptr());
    }

    const auto& m = dynamic_cast<const trel::field_map&>(*lin.fields()[5]);
    EXPECT_TRUE(m.is_dynamic());
    expect_leaves(m.key_fields(), {{"trel::string::", kind::string, 0}});
    // The value X flattens to its base's member and its own list, in walk
    // order, with offsets inside an X.
    const X x;
    expect_leaves(m.value_fields(), {
                                        {"desc_test::X::desc_test::XB::d", kind::primitive, offset_in(&x, &x.d)},
                                        {"desc_test::X::names", kind::sequence, offset_in(&x, &x.names)},
                                    });
    // Neither the string key nor the leaves of X hold a pointer, so the map as a whole has none.
    EXPECT_FALSE(m.key_has_ptr());
    EXPECT_FALSE(m.value_has_ptr());
    EXPECT_FALSE(m.has_ptr());

    const auto& ids = dynamic_cast<const trel::field_sequence&>(*lin.fields()[6]);
    // Unlike the vector in A, a set is a sequence that is not an array.
    EXPECT_FALSE(ids.is_array());
    EXPECT_TRUE(ids.is_dynamic());
    kinds filled;
    filled.ids = {4, 5};
    // Indexing a map with a missing key inserts a default value, which gives the one entry counted
    // below.
    filled.by_name["one"];
    EXPECT_EQ(ids.sequence_size(ids.ext_ptr(&filled)), 2u);
    EXPECT_EQ(m.sequence_size(m.ext_ptr(&filled)), 1u);
}

TEST(ClsLin, BasesListedInAnotherOrderThanMemoryComeOutInMemoryOrder)
{
    const two_bases t;
    const trel::cls_lin& lin = flat(two_bases::kmv_class);
    expect_leaves(lin.fields(), {
                                    {"desc_test::two_bases::desc_test::first_part::f", kind::primitive,
                                     offset_in(&t, &t.f)},
                                    {"desc_test::two_bases::desc_test::second_part::g", kind::primitive,
                                     offset_in(&t, &t.g)},
                                    {"desc_test::two_bases::h", kind::primitive, offset_in(&t, &t.h)},
                                });
    // The different sizes confirm the order independently of the paths: the long comes from
    // first_part and the short from second_part.
    EXPECT_EQ(lin.fields()[0]->size(), sizeof(long));
    EXPECT_EQ(lin.fields()[1]->size(), sizeof(short));
}

TEST(ClsLin, EmbeddedClassMembersJoinWithDotAndItsBasesWithQualifier)
{
    const holder h;
    const trel::cls_lin& lin = flat(holder::kmv_class);
    // The path of d is built from the owner, "::inner", a dot for stepping into the embedded
    // object, then its base desc_test::XB and "::d". inner gives no leaf of its own; its members
    // stand in its place, with offsets from the start of the holder.
    expect_leaves(lin.fields(),
                  {
                      {"desc_test::holder::before", kind::primitive, offset_in(&h, &h.before)},
                      {"desc_test::holder::inner.desc_test::XB::d", kind::primitive, offset_in(&h, &h.inner.d)},
                      {"desc_test::holder::inner.names", kind::sequence, offset_in(&h, &h.inner.names)},
                  });
}

TEST(ClsLin, PointerInsideContainerItemsMarksTheContainer)
{
    const trel::cls_lin& lin = flat(with_ptrs::kmv_class);
    ASSERT_EQ(lin.fields().size(), 2u);
    EXPECT_TRUE(lin.fields()[0]->has_ptr());
    const auto& refs = dynamic_cast<const trel::field_map&>(*lin.fields()[1]);
    // A pointer on either side is enough to mark the map; here only the values have one.
    EXPECT_FALSE(refs.key_has_ptr());
    EXPECT_TRUE(refs.value_has_ptr());
    EXPECT_TRUE(refs.has_ptr());
}

TEST(ClsLin, FirstFlatteningIsKept)
{
    trel::cls_lin_reg& reg = trel::cls_lin_reg::instance();
    reg.init_cls(B::kmv_class);
    const trel::cls_lin* first = &reg.get_cls(B::kmv_class);
    reg.init_cls(B::kmv_class);
    // Comparing addresses shows that a repeated init_cls does not rebuild the entry, so references
    // obtained earlier stay usable.
    EXPECT_EQ(&reg.get_cls(B::kmv_class), first);
    EXPECT_EQ(first->fields().size(), 1u);
}

TEST(ClsLin, UnflattenedClassIsUnknownWithAnEmptyMessage)
{
    // Depends on Y never being flattened in this program: the registry keeps what it has, so a
    // call to flat with Y elsewhere would make this fail.
    try {
        (void)trel::cls_lin_reg::instance().get_cls(Y::kmv_class);
        FAIL() << "no exception";
    } catch (const trel::exception_cls_lin_unknown_type& e) {
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(ClsLin, ClassesThatCannotBeFlattenedFailAndAreNotKept)
{
    trel::cls_lin_reg& reg = trel::cls_lin_reg::instance();
    // No instance of an abstract class can be made.
    EXPECT_THROW(reg.init_cls(abstract_shape::kmv_class), trel::exception_kmv_rfx_base);
    // A failed flattening leaves no partial entry behind, so the class is still reported as
    // unknown.
    EXPECT_THROW((void)reg.get_cls(abstract_shape::kmv_class), trel::exception_cls_lin_unknown_type);
    // A class holding a vector of itself has no finite list of leaves.
    try {
        // The items of the vector are trees again, so expanding them would never end; this has to
        // be noticed and reported as an exception.
        reg.init_cls(tree::kmv_class);
        FAIL() << "no exception";
    } catch (const trel::exception_kmv_rfx_base& e) {
        EXPECT_NE(std::string(e.what()).find("desc_test::tree"), std::string::npos);
    }
    EXPECT_THROW((void)reg.get_cls(tree::kmv_class), trel::exception_cls_lin_unknown_type);
}

TEST(ClsLin, LinearizeFromAnAddressInsideAnObject)
{
    // Offsets are taken from start, paths from the given name; the walk
    // order is bases first, then members in registration order.
    holder h;
    trel::field_list out;
    // The start is the holder and the object walked is its inner part, so each offset is that of
    // inner plus the offset inside X. The results are appended to out without going through the
    // registry.
    trel::cls_lin_factory::linearize(std::back_inserter(out), trel::field_name("outer.a"), X::kmv_class, &h,
                                     &h.inner);
    expect_leaves(out, {
                           {"outer.a.desc_test::XB::d", kind::primitive, offset_in(&h, &h.inner.d)},
                           {"outer.a.names", kind::sequence, offset_in(&h, &h.inner.names)},
                       });
}

TEST(ClsLin, KindMismatchIsABadCast)
{
    // A leaf of a given kind needs a descriptor of that family.
    const trel::cls_base& text = trel::cls_reg::get_cls<std::string>();
    // The constructor itself refuses, so no leaf of the wrong kind comes to exist. A string does
    // not pass as a sequence of characters either.
    EXPECT_THROW(trel::field_primitive(trel::field_name("p"), &text, 0), std::bad_cast);
    EXPECT_THROW(trel::field_map(trel::field_name("m"), &text, 0), std::bad_cast);
    EXPECT_THROW(trel::field_sequence(trel::field_name("s"), &text, 0), std::bad_cast);
}

TEST(ClsLin, LeavesOfDescriptionsTakeTheirSizeFromTheDescription)
{
    const trel::type_desc* d = trel::type_desc_set::primitive_types().find("trel::double");
    ASSERT_NE(d, nullptr);
    // The offset of 16 is just carried along; the size of 8 comes from the description of a
    // double.
    const trel::field_primitive p(trel::field_name("x"), d, 16);
    EXPECT_EQ(p.size(), 8u);
    EXPECT_EQ(p.cls(), nullptr);
    EXPECT_EQ(p.description(), d);
    const trel::field_string s(trel::field_name("s"), d, 0);
    std::string text = "abc";
    // A string leaf built from a description reports 0 even for the three characters of text,
    // while the one built from a class descriptor gave 5 for "hello".
    EXPECT_EQ(s.string_size(&text), 0u);
}

} // namespace
