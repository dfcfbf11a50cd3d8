// Descriptions: the built-in table, what each kind answers, equality and
// copies, their reflected form, and descriptions read from outside data.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "rfx/tests/desc_classes.h"

namespace {

using trel::cls_id;
using trel::type_desc;
using trel::type_desc_class;

TEST(TypeDescBuiltins, StaticTableHoldsSixteenEntries)
{
    // kind is a reference because std::type_info cannot be copied; the objects that typeid yields
    // live until the program ends.
    struct row {
        const char* id;
        const std::type_info& kind;
        std::size_t size;
        std::size_t alignment;
        bool is_bool, is_primitive, is_string;
    };
    // In id order. The 8-bit and 64-bit ids are served by the descriptions
    // inserted last for them: unsigned char, long long, unsigned long long.
    const row rows[] = {
        {"trel::bool", typeid(trel::type_desc_prim<bool>), 1, 1, true, true, false},
        {"trel::double", typeid(trel::type_desc_prim<double>), 8, 8, false, true, false},
        {"trel::float", typeid(trel::type_desc_prim<float>), 4, 4, false, true, false},
        {"trel::ldouble", typeid(trel::type_desc_prim<long double>), 16, 16, false, true, false},
        {"trel::sint16", typeid(trel::type_desc_prim<short>), 2, 2, false, true, false},
        {"trel::sint32", typeid(trel::type_desc_prim<int>), 4, 4, false, true, false},
        {"trel::sint64", typeid(trel::type_desc_prim<long long>), 8, 8, false, true, false},
        {"trel::sint8", typeid(trel::type_desc_prim<signed char>), 1, 1, false, true, false},
        {"trel::string", typeid(trel::type_desc_str<std::string>), 32, 8, false, false, true},
        {"trel::time_point", typeid(trel::type_desc_prim<trel::time_point>), 8, 8, false, true, false},
        {"trel::uint16", typeid(trel::type_desc_prim<unsigned short>), 2, 2, false, true, false},
        {"trel::uint32", typeid(trel::type_desc_prim<unsigned int>), 4, 4, false, true, false},
        {"trel::uint64", typeid(trel::type_desc_prim<unsigned long long>), 8, 8, false, true, false},
        {"trel::uint8", typeid(trel::type_desc_prim<unsigned char>), 1, 1, false, true, false},
        {"trel::wchar", typeid(trel::type_desc_prim<wchar_t>), 4, 4, false, true, false},
        {"trel::wstring", typeid(trel::type_desc_str<std::wstring>), 32, 8, false, false, true},
    };
    // The sizes in the rows hold for a 64-bit Linux ABI with libstdc++, where long double takes 16
    // bytes, wchar_t 4 and std::string 32. Another platform needs other numbers.
    const trel::type_desc_set& table = trel::type_desc_set::primitive_types();
    // Has to be an ASSERT: the loop advances the table iterator once per row and would run past
    // the end of a shorter table.
    ASSERT_EQ(table.size(), std::size(rows));
    auto it = table.begin();
    for (const row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(it->first.text(), r.id);
        const type_desc& d = *it->second;
        EXPECT_EQ(d.id().text(), r.id);
        // typeid on a reference to a polymorphic object gives the dynamic type, so this tells
        // unsigned char from signed char even where size and predicates agree.
        EXPECT_EQ(typeid(d), r.kind);
        EXPECT_EQ(d.layout_size(), r.size);
        EXPECT_EQ(d.layout_alignment(), r.alignment);
        EXPECT_EQ(d.is_bool(), r.is_bool);
        EXPECT_EQ(d.is_primitive(), r.is_primitive);
        EXPECT_EQ(d.is_string(), r.is_string);
        EXPECT_FALSE(d.is_class() || d.is_sequence() || d.is_map() || d.is_pointer() || d.is_smartref());
        EXPECT_EQ(d.version(), trel::cls_version(0));
        auto copy = d.clone();
        ASSERT_NE(copy, nullptr);
        // Checks that the clone has the full derived type and was not cut down to a base class.
        EXPECT_EQ(typeid(*copy), r.kind);
        EXPECT_TRUE(copy->equals(&d));
        ++it;
    }
    // A second start-up call changes nothing.
    const type_desc* sint8 = table.find("trel::sint8");
    // The pointer must stay the same, since rebuilding the table would leave results of earlier
    // lookups dangling.
    trel::type_desc_set::init_primitives();
    EXPECT_EQ(table.find("trel::sint8"), sint8);
    // Still five after the repeated start-up call, so factories are not registered a second time.
    EXPECT_EQ(trel::type_desc_set::factories().size(), 5u);
}

TEST(TypeDesc, WhatEachKindAnswers)
{
    // true_predicate names the one is_ function expected to answer true; clones tells whether
    // clone() yields an object or null.
    struct row {
        std::shared_ptr<type_desc> d;
        const char* true_predicate;
        std::size_t size, alignment;
        bool clones;
    };
    // The rows share the id "t", so the answers can only come from the kind of the description. A
    // sequence reports size 8 and a map 16, while a class and the kinds without a concrete C++
    // type report 1.
    const row rows[] = {
        {std::make_shared<type_desc>(cls_id("t")), "", 1, 1, false},
        {std::make_shared<type_desc_class>(cls_id("t"), trel::cls_version(4)), "class", 1, 1, true},
        {std::make_shared<trel::type_desc_sequence>(cls_id("t"), cls_id("i")), "sequence", 8, 8, true},
        {std::make_shared<trel::type_desc_map>(cls_id("t"), cls_id("k"), cls_id("v")), "map", 16, 8, true},
        {std::make_shared<trel::type_desc_pointer>(cls_id("t"), cls_id("x")), "pointer", 8, 8, true},
        {std::make_shared<trel::type_desc_smartref>(cls_id("t"), cls_id("x")), "smartref", 8, 8, true},
        {std::make_shared<trel::type_desc_primitive>(cls_id("t")), "primitive", 1, 1, false},
        {std::make_shared<trel::type_desc_string>(cls_id("t")), "string", 1, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.true_predicate);
        const type_desc& d = *r.d;
        // Held as std::string so that the comparisons below look at the text; comparing two const
        // char pointers would compare addresses.
        const std::string p = r.true_predicate;
        EXPECT_EQ(d.is_class(), p == "class");
        EXPECT_EQ(d.is_sequence(), p == "sequence");
        EXPECT_EQ(d.is_map(), p == "map");
        EXPECT_EQ(d.is_pointer(), p == "pointer");
        EXPECT_EQ(d.is_smartref(), p == "smartref");
        EXPECT_EQ(d.is_primitive(), p == "primitive");
        EXPECT_EQ(d.is_string(), p == "string");
        EXPECT_FALSE(d.is_bool());
        EXPECT_EQ(d.layout_size(), r.size);
        EXPECT_EQ(d.layout_alignment(), r.alignment);
        // Only the class description carries a version of its own, 4 in its row; the others report
        // 0.
        EXPECT_EQ(d.version(), trel::cls_version(p == "class" ? 4 : 0));
        auto c = d.clone();
        // The plain root, type_desc_primitive and type_desc_string give null here, whereas the
        // typed built-ins of the static table do clone. Callers that copy descriptions have to
        // handle the null.
        EXPECT_EQ(c != nullptr, r.clones);
        if (c) {
            EXPECT_EQ(typeid(*c), typeid(d));
            EXPECT_TRUE(c->equals(&d));
        }
        // Comparing with null is allowed and gives false.
        EXPECT_FALSE(d.equals(nullptr));
    }
}

// The reference description for the equality and copy tests: version 2, base app::B at version 1,
// then members a and b in that order. The variants in ClassEquality repeat these values by hand
// with one change each, so a change here must be carried over to them.
std::unique_ptr<type_desc_class> sample_class()
{
    auto c = std::make_unique<type_desc_class>(cls_id("app::C"), trel::cls_version(2));
    c->add_base(std::make_unique<type_desc_class::base_class>(cls_id("app::B"), trel::cls_version(1)));
    c->add_member(std::make_unique<trel::class_member>(cls_id("trel::sint32"), trel::mbr_id("a")));
    c->add_member(std::make_unique<trel::class_member>(cls_id("app::D"), trel::mbr_id("b")));
    return c;
}

TEST(TypeDesc, ClassEquality)
{
    const auto base = sample_class();
    const auto clone = base->clone();
    EXPECT_TRUE(clone->equals(base.get()));
    EXPECT_EQ(clone->version(), trel::cls_version(2));

    // Serializer ids of members are not compared.
    type_desc_class with_srl(cls_id("app::C"), trel::cls_version(2));
    with_srl.add_base(std::make_unique<type_desc_class::base_class>(cls_id("app::B"), trel::cls_version(1)));
    trel::class_member a(cls_id("trel::sint32"), trel::mbr_id("a"));
    std::array<std::uint8_t, 32> bytes{};
    bytes[5] = 9;
    // Supplies the name "a" and the descriptor of int, which makes the type trel::sint32. The
    // resulting member then matches the first one of sample_class() except for its serializer id.
    struct fake_member : trel::mbr_base {
        fake_member() : mbr_base("a") {}
        const trel::cls_base& get_cls() const override { return trel::cls_reg::get_cls<int>(); }
        const void* get_const_ptr(const void* o) const override { return o; }
        void* get_ptr(void* o) const override { return o; }
    } member_a;
    with_srl.add_member(std::make_unique<trel::class_member>(trel::srl_id(bytes), member_a));
    with_srl.add_member(std::make_unique<trel::class_member>(cls_id("app::D"), trel::mbr_id("b")));
    // Makes sure the serializer id really was stored. If the constructor dropped it, the equality
    // checks below would pass without proving anything.
    EXPECT_NE((*with_srl.mbr_begin())->serializer_id(), trel::srl_id());
    EXPECT_TRUE(with_srl.equals(base.get()));
    // Compares with the operands swapped, so the serializer id is ignored on either side.
    EXPECT_TRUE(*base == with_srl);

    struct variant {
        const char* what;
        std::unique_ptr<type_desc_class> d;
    };
    // Each variant departs from sample_class() in a single point, so a failure names the property
    // that equals() overlooked.
    std::vector<variant> differ;
    {
        auto d = std::make_unique<type_desc_class>(cls_id("app::C"), trel::cls_version(3));
        d->add_base(std::make_unique<type_desc_class::base_class>(cls_id("app::B"), trel::cls_version(1)));
        d->add_member(std::make_unique<trel::class_member>(cls_id("trel::sint32"), trel::mbr_id("a")));
        d->add_member(std::make_unique<trel::class_member>(cls_id("app::D"), trel::mbr_id("b")));
        differ.push_back({"class version", std::move(d)});
    }
    {
        // The base id is unchanged; only the version recorded for the base goes from 1 to 0.
        auto d = std::make_unique<type_desc_class>(cls_id("app::C"), trel::cls_version(2));
        d->add_base(std::make_unique<type_desc_class::base_class>(cls_id("app::B"), trel::cls_version(0)));
        d->add_member(std::make_unique<trel::class_member>(cls_id("trel::sint32"), trel::mbr_id("a")));
        d->add_member(std::make_unique<trel::class_member>(cls_id("app::D"), trel::mbr_id("b")));
        differ.push_back({"base version", std::move(d)});
    }
    {
        // Holds the same two members, swapped. Members are compared position by position, not as
        // an unordered collection.
        auto d = std::make_unique<type_desc_class>(cls_id("app::C"), trel::cls_version(2));
        d->add_base(std::make_unique<type_desc_class::base_class>(cls_id("app::B"), trel::cls_version(1)));
        d->add_member(std::make_unique<trel::class_member>(cls_id("app::D"), trel::mbr_id("b")));
        d->add_member(std::make_unique<trel::class_member>(cls_id("trel::sint32"), trel::mbr_id("a")));
        differ.push_back({"member order", std::move(d)});
    }
    {
        // Lacks member b, and its only member equals the first one of the sample. A walk over the
        // shorter list alone would find no difference, so the counts have to be compared too.
        auto d = std::make_unique<type_desc_class>(cls_id("app::C"), trel::cls_version(2));
        d->add_base(std::make_unique<type_desc_class::base_class>(cls_id("app::B"), trel::cls_version(1)));
        d->add_member(std::make_unique<trel::class_member>(cls_id("trel::sint32"), trel::mbr_id("a")));
        differ.push_back({"member count", std::move(d)});
    }
    {
        // Has no base at all, so a loop over its own bases would never run; again only the count
        // reveals the difference.
        auto d = std::make_unique<type_desc_class>(cls_id("app::C"), trel::cls_version(2));
        d->add_member(std::make_unique<trel::class_member>(cls_id("trel::sint32"), trel::mbr_id("a")));
        d->add_member(std::make_unique<trel::class_member>(cls_id("app::D"), trel::mbr_id("b")));
        differ.push_back({"base count", std::move(d)});
    }
    {
        // All contents match, so only the id can make the two unequal.
        auto d = std::make_unique<type_desc_class>(cls_id("app::Other"), trel::cls_version(2));
        d->add_base(std::make_unique<type_desc_class::base_class>(cls_id("app::B"), trel::cls_version(1)));
        d->add_member(std::make_unique<trel::class_member>(cls_id("trel::sint32"), trel::mbr_id("a")));
        d->add_member(std::make_unique<trel::class_member>(cls_id("app::D"), trel::mbr_id("b")));
        differ.push_back({"type id", std::move(d)});
    }
    for (const variant& v : differ) {
        SCOPED_TRACE(v.what);
        EXPECT_FALSE(v.d->equals(base.get()));
        EXPECT_TRUE(*v.d != *base);
    }

    // A member's type version counts.
    trel::class_member m1(cls_id("app::D"), trel::mbr_id("b"));
    trel::class_member m2 = m1;
    EXPECT_EQ(m1, m2);
    // The first of these differs from m1 only in the type id, the second only in the name; either
    // is enough to make members unequal.
    EXPECT_NE(m1, trel::class_member(cls_id("app::E"), trel::mbr_id("b")));
    EXPECT_NE(m1, trel::class_member(cls_id("app::D"), trel::mbr_id("c")));
}

// Sequences and maps use the comparison inherited from the root, which looks at the type id and at
// nothing else. Code that needs to know whether the item, key or value types agree must compare
// them itself.
TEST(TypeDesc, RootRuleComparesIdsOnly)
{
    const trel::type_desc_sequence seq(cls_id("same"), cls_id("trel::sint32"));
    const trel::type_desc_sequence other_items(cls_id("same"), cls_id("trel::string"));
    const trel::type_desc_map map(cls_id("same"), cls_id("k"), cls_id("v"));
    const type_desc_class cls(cls_id("same"), trel::cls_version(0));
    // Equal although the items are trel::sint32 on one side and trel::string on the other.
    EXPECT_TRUE(seq.equals(&other_items));
    EXPECT_TRUE(seq.equals(&map));
    EXPECT_TRUE(map.equals(&seq));
    // Only the class rule looks at the kind.
    EXPECT_TRUE(seq.equals(&cls));
    // The object on the left picks the rule, so equality between different kinds is not symmetric:
    // the sequence accepts the class, but the class rejects the sequence.
    EXPECT_FALSE(cls.equals(&seq));
    // The item type is the same as that of seq, which leaves the id as the only difference.
    const trel::type_desc_sequence other_id(cls_id("other"), cls_id("trel::sint32"));
    EXPECT_FALSE(seq.equals(&other_id));
}

TEST(TypeDesc, ClassCopyOwnsFreshEntries)
{
    const auto original = sample_class();
    const type_desc_class copy(*original);
    // The counts are asserted first because the lines below dereference the iterators.
    ASSERT_EQ(copy.base_end() - copy.base_begin(), 1);
    ASSERT_EQ(copy.mbr_end() - copy.mbr_begin(), 2);
    // Different pointers prove a deep copy. A description frees its bases and members, so shared
    // entries would be freed by both the copy and the original.
    EXPECT_NE(*copy.base_begin(), *original->base_begin());
    EXPECT_NE(*copy.mbr_begin(), *original->mbr_begin());
    EXPECT_EQ(copy, *original);
    // Order survives copying: the second member is still b. This matters because equality depends
    // on the position.
    EXPECT_EQ((*(copy.mbr_begin() + 1))->name(), trel::mbr_id("b"));
    EXPECT_EQ((*copy.base_begin())->type_version(), trel::cls_version(1));
}

// create_node() reports a type it cannot resolve by returning null, so callers have to check the
// result.
TEST(TypeDesc, MemberOfAnUndescribedTypeHasNoNode)
{
    trel::type_desc_set set;
    const trel::class_member m(cls_id("app::Undescribed"), trel::mbr_id("x"));
    EXPECT_EQ(m.create_node(nullptr, set), nullptr);
    // The plain root description gives no node either, whatever the set contains.
    EXPECT_EQ(type_desc(cls_id("trel::type_desc")).create_node(nullptr, set), nullptr);
}

// The reflected form: class ids, bases, member names and member types are
// part of the stored format.
TEST(TypeDescReflection, RegisteredClassesAndMembers)
{
    // Member rows are compared by index, so they must follow registration order. Class ids are
    // compared as exact text, including the space before the closing bracket in the container
    // names.
    struct expected {
        const char* id;
        const char* base;
        std::vector<std::pair<const char*, const char*>> members; // name, class id of the type
    };
    const expected rows[] = {
        {"trel::type_desc", "", {{"type_id", "trel::class_id"}}},
        {"trel::type_desc_class",
         "trel::type_desc",
         {{"base_classes", "std::vector<trel::type_desc_class::base_class* >"},
          {"class_members", "std::vector<trel::class_member* >"},
          {"version", "trel::class_version"}}},
        {"trel::type_desc_class::base_class", "", {{"type", "trel::class_id"}, {"type_version", "trel::class_version"}}},
        {"trel::class_member",
         "",
         {{"name", "trel::member_id"},
          {"type", "trel::class_id"},
          {"type_version", "trel::class_version"},
          {"serializer_id", "trel::serializer_id"}}},
        {"trel::type_desc_sequence", "trel::type_desc", {{"item_type", "trel::class_id"}}},
        {"trel::type_desc_map", "trel::type_desc", {{"key_type", "trel::class_id"}, {"value_type", "trel::class_id"}}},
        {"trel::type_desc_pointer", "trel::type_desc", {{"pointed_to_id", "trel::class_id"}}},
        {"trel::type_desc_smartref", "trel::type_desc", {{"pointed_to_id", "trel::class_id"}}},
        {"trel::type_desc_set", "", {{"types", "std::map<trel::class_id, trel::type_desc* >"}}},
        {"trel::ClassDescVersions",
         "",
         {{"_cls_id", "trel::class_id"},
          {"_current", "trel::type_desc_class*"},
          {"_versions", "std::map<trel::serializer_id, trel::type_desc_set >"}}},
        {"type_desc_mapping",
         "",
         {{"_cls_id", "trel::class_id"}, {"_srl_id", "trel::serializer_id"}, {"_type_desc_set", "trel::type_desc_set"}}},
    };
    for (const expected& e : rows) {
        SCOPED_TRACE(e.id);
        // The cast to a reference throws std::bad_cast if the id belongs to a descriptor that is
        // not a class, which fails the test instead of reading through a wrong type.
        const auto& c = dynamic_cast<const trel::cls_class_base&>(trel::cls_reg::get_cls(cls_id(e.id)));
        // A row that names a base expects exactly that one; otherwise the class must have none
        // registered.
        if (*e.base) {
            ASSERT_EQ(c.get_bases().size(), 1u);
            EXPECT_EQ(c.get_bases()[0]->clsid().text(), e.base);
        } else {
            EXPECT_TRUE(c.get_bases().empty());
        }
        // Stops here on a mismatch, since the loop indexes both lists with the same counter.
        ASSERT_EQ(c.get_members().size(), e.members.size());
        for (std::size_t i = 0; i < e.members.size(); ++i) {
            EXPECT_EQ(c.get_members()[i]->name().text(), e.members[i].first);
            EXPECT_EQ(c.get_members()[i]->get_cls().clsid().text(), e.members[i].second);
        }
        // create() returns an untyped pointer, so the object has to go back through destroy() of
        // the same descriptor; deleting a void pointer would be undefined behaviour.
        void* made = c.create();
        EXPECT_NE(made, nullptr) << "no creator";
        c.destroy(made);
    }
}

TEST(TypeDescReflection, StoredFieldOrderOfAClassDescription)
{
    // Stored in the order the fields lie in the object, which differs from
    // the member table: type_id, version, base_classes, class_members.
    trel::cls_lin_reg::instance().init_cls(type_desc_class::kmv_class);
    const trel::cls_lin& lin = trel::cls_lin_reg::instance().get_cls(type_desc_class::kmv_class);
    std::vector<std::string> paths;
    for (const auto& f : lin.fields())
        paths.push_back(f->name().text());
    // Small value types are flattened to their inner field, so type_id appears as type_id._id and
    // version as version._version, while each vector stays one field. The inherited field carries
    // the name of its base in the path.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "trel::type_desc_class::trel::type_desc::type_id._id",
                         "trel::type_desc_class::version._version",
                         "trel::type_desc_class::base_classes",
                         "trel::type_desc_class::class_members",
                     }));
}

TEST(TypeDescReflection, EntriesReadFromOutsideDataAreEachOwnedOnce)
{
    // A reader fills the members through their descriptors and then runs the
    // post-read walk. Missing entries and entries listed twice are dropped,
    // so destroying the description frees each entry once.
    auto* cls = new type_desc_class(cls_id("app::C"), trel::cls_version(0));
    auto* shared_member = new trel::class_member(cls_id("trel::sint32"), trel::mbr_id("a"));
    auto* base = new type_desc_class::base_class(cls_id("app::B"), trel::cls_version(0));
    {
        const auto& c = type_desc_class::kmv_class;
        // get_ptr() returns a void pointer into the object, so the cast must name the exact type
        // of the field; the compiler cannot check it.
        auto* bases = static_cast<std::vector<type_desc_class::base_class*>*>(c.get_member("base_classes")->get_ptr(cls));
        auto* members = static_cast<std::vector<trel::class_member*>*>(c.get_member("class_members")->get_ptr(cls));
        *bases = {nullptr, base, base};
        *members = {shared_member, nullptr, shared_member};
    }

    trel::type_desc_set set;
    {
        const auto& s = trel::type_desc_set::kmv_class;
        // Writes straight into the map because add() takes a unique_ptr and could not put one
        // object under two keys.
        auto* types = static_cast<std::map<cls_id, type_desc*>*>(s.get_member("types")->get_ptr(&set));
        (*types)[cls_id("app::C")] = cls;
        (*types)[cls_id("app::C2")] = cls;
        (*types)[cls_id("app::Missing")] = nullptr;
    }

    trel::default_object_model model;
    // This has to run before the set is searched, copied or compared, as until then it holds null
    // pointers and one description under two keys.
    trel::type_desc_set::kmv_class.post_internalize(model, &set);
    // Three map entries shrink to one: app::C2 repeats the object already held under app::C, and
    // app::Missing is null.
    EXPECT_EQ(set.size(), 1u);
    const type_desc_class* found = set.find_class(cls_id("app::C"));
    // The surviving entry is the original object, not a clone, so the walk cleans in place.
    ASSERT_EQ(found, cls);
    // The list held null, base and base again; one entry is left. The members likewise go from
    // three to one.
    EXPECT_EQ(found->base_end() - found->base_begin(), 1);
    EXPECT_EQ(found->mbr_end() - found->mbr_begin(), 1);
    // Copies and comparisons work on the cleaned entries.
    const trel::type_desc_set copy(set);
    EXPECT_EQ(copy, set);
}

TEST(TypeDescReflection, SharedEntriesNotYetCleanedAreFreedOnce)
{
    // A read that fails before its post-read walk leaves the raw entries.
    auto* cls = new type_desc_class(cls_id("app::C"), trel::cls_version(0));
    auto* member = new trel::class_member(cls_id("trel::sint32"), trel::mbr_id("a"));
    // add_member() takes a unique_ptr, so the repeated pointer can only be put in by writing to
    // the field through its descriptor.
    auto* members = static_cast<std::vector<trel::class_member*>*>(
        type_desc_class::kmv_class.get_member("class_members")->get_ptr(cls));
    *members = {member, member, nullptr};
    trel::type_desc_set set;
    auto* types = static_cast<std::map<cls_id, type_desc*>*>(
        trel::type_desc_set::kmv_class.get_member("types")->get_ptr(&set));
    (*types)[cls_id("a")] = cls;
    (*types)[cls_id("b")] = cls;
    // Both keys still count although they lead to one object, which shows that nothing has been
    // cleaned so far.
    EXPECT_EQ(set.size(), 2u);
    // Destroying the set must free the class, and the class its member, once
    // (the sanitizer build reports a double free).
}

} // namespace
