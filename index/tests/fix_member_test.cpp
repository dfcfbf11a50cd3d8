// What a field name reaches in a class's records: the members whose values
// queries and indices compare, and the refusal of every other kind of
// member, by its reason.

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "error/server_exceptions.h"
#include "index/FIxMember.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/objects/ref.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace fix_member_test {

// Embedded, pointed to and held in arrays and containers by Every below. Its member a is the leaf
// that becomes ambiguous there when it is named without its owner.
struct Part {
    int a = 0;
    std::string b;
    static void kmv_class_init(trel::cls<Part>& c)
    {
        c.member(&Part::a, "a");
        c.member(&Part::b, "b");
    }
    static inline trel::cls<Part> kmv_class{"fixmember::Part"};
};

// A class with a single member, to show that a container of such objects is refused like one of
// Part and not treated as a container of its one value. The member is called v so that it adds no
// further match for "a".
struct Wrapped {
    int v = 0;
    static void kmv_class_init(trel::cls<Wrapped>& c) { c.member(&Wrapped::v, "v"); }
    static inline trel::cls<Wrapped> kmv_class{"fixmember::Wrapped"};
};

// Holds one member for each kind the resolver has to tell apart. The test makes no object of this
// class; it works on the class description alone, so the values here do not matter.
struct Every {
    int number = 0;
    std::string text;
    trel::obj_id id;
    std::vector<trel::obj_id> ids;
    Part* pointer = nullptr;
    trel::ref<Part> link;
    std::vector<std::uint8_t> bytes;
    std::set<std::string> labels;
    std::list<int> listed;
    Part part;
    int numbers[3] = {};
    Part parts[2];
    trel::obj_id id_array[2];
    std::vector<Part> part_vector;
    std::vector<Wrapped> wrapped_vector;
    std::vector<std::vector<int>> nested;
    std::map<int, int> table;
    std::wstring wide;
    std::vector<std::wstring> wides;
    trel::time_point when;
    // The names given here are the ones the test looks up. A new kind of member needs a field, a
    // registration here and a row in the table of cases.
    static void kmv_class_init(trel::cls<Every>& c)
    {
        c.member(&Every::number, "number");
        c.member(&Every::text, "text");
        c.member(&Every::id, "id");
        c.member(&Every::ids, "ids");
        c.member(&Every::pointer, "pointer");
        c.member(&Every::link, "link");
        c.member(&Every::bytes, "bytes");
        c.member(&Every::labels, "labels");
        c.member(&Every::listed, "listed");
        c.member(&Every::part, "part");
        c.member(&Every::numbers, "numbers");
        c.member(&Every::parts, "parts");
        c.member(&Every::id_array, "id_array");
        c.member(&Every::part_vector, "part_vector");
        c.member(&Every::wrapped_vector, "wrapped_vector");
        c.member(&Every::nested, "nested");
        c.member(&Every::table, "table");
        c.member(&Every::wide, "wide");
        c.member(&Every::wides, "wides");
        c.member(&Every::when, "when");
    }
    static inline trel::cls<Every> kmv_class{"fixmember::Every"};
};

struct member_case {
    const char* name;
    // The class of the values, or the start of the refusal.
    std::string outcome;
    // Compared only when the member is reached; rows that expect a refusal or no member leave it
    // empty.
    std::string path;
};

TEST(FixMember, EachKindOfMemberIsReachedOrRefusedWithItsReason)
{
    const trel::srl_bin_node_class& s = *trel::srl_bin_reg::instance().get_srl(Every::kmv_class);
    // Asked from the registry instead of written out, so the rows for ids, pointers and links
    // follow whatever name the id class is registered under.
    const std::string id_class = trel::cls_reg::get_cls<trel::obj_id>().clsid().text();
    const member_case cases[] = {
        {"number", "trel::sint32", "fixmember::Every::number"},
        {"text", "trel::string", "fixmember::Every::text"},
        // An object id held as a member, and the items of a sequence of them.
        {"id", id_class, "fixmember::Every::id"},
        {"ids", id_class, "fixmember::Every::ids"},
        {"pointer", id_class, "fixmember::Every::pointer"},
        {"link", id_class, "fixmember::Every::link"},
        {"bytes", "trel::uint8", "fixmember::Every::bytes"},
        {"labels", "trel::string", "fixmember::Every::labels"},
        {"listed", "trel::sint32", "fixmember::Every::listed"},
        // A leaf inside an embedded value is a member of its own.
        {"part.a", "trel::sint32", "fixmember::Every::part.a"},
        {"id._id", "trel::uint64", "fixmember::Every::id._id"},
        {"part", "it holds an object of a class; compare one of its members, such as fixmember::Every::part.a", ""},
        {"numbers", "it is a fixed-size array,", ""},
        {"parts", "it is a fixed-size array of objects,", ""},
        {"parts.a", "it is a fixed-size array,", ""},
        {"id_array", "it is a fixed-size array of objects,", ""},
        {"part_vector", "it is a container of objects of a class,", ""},
        {"wrapped_vector", "it is a container of objects of a class,", ""},
        {"nested", "it is a container of containers,", ""},
        {"table", "it is a map,", ""},
        {"wide", "its values are wide texts (std::wstring),", ""},
        {"wides", "its items are wide texts (std::wstring),", ""},
        {"when", "its values are time points,", ""},
        {"nothing", "none", ""},
    };
    for (const member_case& c : cases) {
        SCOPED_TRACE(c.name);
        const trel::fix_member m = trel::fix_resolve_member(s, trel::field_name(c.name));
        // The branch follows the actual result, not the expected one, and the outcome text catches
        // a mismatch. If "number" were refused, its reason would have to start with "trel::sint32"
        // and the check would fail; if it were not found, "trel::sint32" would differ from "none".
        switch (m.what) {
        case trel::fix_member::found::values:
            // Must be an ASSERT: the next line dereferences the pointer, so the test has to end
            // here when it is null.
            ASSERT_NE(m.value_class, nullptr);
            EXPECT_EQ(m.value_class->clsid().text(), c.outcome);
            EXPECT_EQ(m.path.text(), c.path);
            break;
        case trel::fix_member::found::refused:
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The row "it is a map," accepts whatever explanation follows, and the full
            // reason is printed on failure.
            EXPECT_EQ(m.refusal.rfind(c.outcome, 0), 0u) << m.refusal;
            break;
        case trel::fix_member::found::none:
            EXPECT_EQ(c.outcome, "none");
            break;
        }
    }
    // "a" is a member of the embedded part and of the array's items: two
    // members, named once each.
    try {
        // A bare leaf name matches at any depth, whereas "part.a" in the table picks one member.
        // The array holds two parts but adds a single path, so the message lists two paths and not
        // three.
        trel::fix_resolve_member(s, trel::field_name("a"));
        ADD_FAILURE() << "not refused";
    } catch (const trel::exception_ambiguous_fieldname& e) {
        EXPECT_STREQ(e.what(), "Field name a is ambiguous: fixmember::Every::part.a, fixmember::Every::parts.a");
    }
}

} // namespace fix_member_test
