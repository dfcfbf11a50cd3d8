// Member descriptors: addresses inside objects and the descriptors of the
// members' types, of every kind a member can be.

#include <gtest/gtest.h>

#include <string>

#include "test_classes.h"

namespace rfx_test {
namespace {

// Registers the members of several classes with their descriptors, then asks those descriptors for
// the members of a live object and compares the answers with the addresses the compiler takes. The
// first test walks a whole member list in step with a table of expected names, addresses and type
// ids, so the table rows and the c.member calls must keep the same order. The later tests look
// members up by name instead, for members that come from plain bases and for a separate descriptor
// object.
struct all_kinds {
    bool flag = false;
    long double wide = 0;
    std::string name;
    std::wstring wname;
    char code[3] = {};
    trel::obj_id id;
    trel::time_point when;
    plain_base embedded;
    unsigned char digest[32] = {};

    static void kmv_class_init(trel::cls<all_kinds>& c)
    {
        c.member(&all_kinds::flag, "flag");
        c.member(&all_kinds::wide, "wide");
        c.member(&all_kinds::name, "name");
        c.member("wname", &all_kinds::wname);
        c.member(&all_kinds::code, "code");
        c.member(&all_kinds::id, "id");
        c.member(&all_kinds::when, "when");
        c.member(&all_kinds::embedded, "embedded");
        c.member(&all_kinds::digest, "digest");
    }
    static inline trel::cls<all_kinds> kmv_class{"rfx_test::all_kinds"};
};

TEST(mbr, addresses_and_type_descriptors_of_every_kind)
{
    all_kinds o;
    struct row {
        const char* name;
        const void* address;
        const char* type_id;
        // False even for types that are C++ classes, such as std::string and trel::time_point; in
        // this table the object id and the embedded object give true.
        bool is_class;
    };
    const row rows[] = {
        {"flag", &o.flag, "trel::bool", false},
        {"wide", &o.wide, "trel::ldouble", false},
        {"name", &o.name, "trel::string", false},
        {"wname", &o.wname, "trel::wstring", false},
        {"code", &o.code, "A3_c", false},
        {"id", &o.id, "trel::object_id", true},
        {"when", &o.when, "trel::time_point", false},
        {"embedded", &o.embedded, "rfx_test::plain_base", true},
        {"digest", &o.digest, "A32_h", false},
    };
    const auto& members = all_kinds::kmv_class.get_members();
    // Stops the test on a mismatch, because the loop below indexes rows by the member's position.
    ASSERT_EQ(members.size(), std::size(rows));
    for (std::size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const trel::mbr_base& m = *members[i];
        EXPECT_EQ(m.name(), trel::mbr_id(rows[i].name)); // declaration order
        EXPECT_EQ(m.get_ptr(&o), rows[i].address);
        EXPECT_EQ(m.get_const_ptr(static_cast<const void*>(&o)), rows[i].address);
        EXPECT_EQ(m.get_cls().clsid(), trel::cls_id(rows[i].type_id));
        EXPECT_EQ(m.get_cls().is_class(), rows[i].is_class);
        EXPECT_EQ(&m.get_cls(), &m.get_cls()); // made once
    }
    // The first member lies at the object's own address.
    EXPECT_EQ(members[0]->get_ptr(&o), static_cast<void*>(&o));
}

struct first_part {
    int q = 0;
};
struct second_part {
    double d = 0;
};
// Members inherited from bases that are not reflected.
struct inherits_members : first_part, second_part {
    static void kmv_class_init(trel::cls<inherits_members>& c)
    {
        // The expression &inherits_members::d has type double second_part::*, so its offset counts
        // from second_part and has to be adjusted to the whole object.
        c.member(&inherits_members::d, "d");
        c.member(&inherits_members::q, "q");
    }
    static inline trel::cls<inherits_members> kmv_class{"rfx_test::inherits_members"};
};

TEST(mbr, members_inherited_from_unreflected_bases_are_found_in_the_whole_object)
{
    inherits_members o;
    // Makes sure d lies away from the object's start; otherwise a descriptor that left out the
    // base adjustment would still give the right address.
    ASSERT_NE(static_cast<void*>(&o.d), static_cast<void*>(&o));
    EXPECT_EQ(inherits_members::kmv_class.get_member(trel::mbr_id("d"))->get_ptr(&o), &o.d);
    EXPECT_EQ(inherits_members::kmv_class.get_member(trel::mbr_id("q"))->get_ptr(&o), &o.q);
}

TEST(mbr, value_type_init_function_given_to_the_constructor)
{
    value_type v;
    ASSERT_EQ(value_type_descriptor.get_members().size(), 1u);
    EXPECT_EQ(value_type_descriptor.get_member(trel::mbr_id("_v"))->get_ptr(&v), &v.v);
}

} // namespace
} // namespace rfx_test
