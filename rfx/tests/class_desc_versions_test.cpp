// Class description versions: merging inserts, the current description, and
// copies that point into their own sets.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "trel/rfx.h"

namespace {

using trel::ClassDescVersions;
using trel::cls_id;
using trel::type_desc_class;
using trel::type_desc_set;

// Different values of n give different ids: srl(3) has 3 in bytes 0 and 31 and zeros between.
trel::srl_id srl(std::uint8_t n)
{
    std::array<std::uint8_t, 32> bytes{};
    bytes[0] = n;
    bytes[31] = n;
    return trel::srl_id(bytes);
}

// A set describing the class "app::C" at the given version, with one more
// description named extra.
type_desc_set set_of(unsigned version, const char* extra = nullptr)
{
    type_desc_set s;
    s.add(std::make_unique<type_desc_class>(cls_id("app::C"), trel::cls_version(version)));
    if (extra)
        s.add(std::make_unique<type_desc_class>(cls_id(extra), trel::cls_version(0)));
    return s;
}

// True when d is one of the descriptions held by r's own sets.
bool held_by(const ClassDescVersions& r, const trel::type_desc* d)
{
    // Compares addresses, so an equal description held by another record's set does not count.
    // This is how the tests tell a pointer into r's own sets from one into its source's.
    for (const auto& [id, set] : r)
        for (const auto& [type, held] : set)
            if (held == d)
                return true;
    return false;
}

TEST(ClassDescVersions, InsertMergesIntoTheSetOfItsSerializerId)
{
    ClassDescVersions r(cls_id("app::C"));
    EXPECT_EQ(r.current(), nullptr);
    EXPECT_EQ(r.clsid(), cls_id("app::C"));

    r.insert(srl(1), set_of(1, "app::Extra"));
    ASSERT_NE(r.current(), nullptr);
    EXPECT_EQ(r.current()->version(), trel::cls_version(1));
    // Kept to show after the second insert that this description is still the same object, neither
    // copied nor rebuilt.
    const type_desc_class* extra = r[srl(1)].find_class("app::Extra");

    // The second insert replaces the class description, keeps the rest.
    r.insert(srl(1), set_of(2));
    ASSERT_NE(r.current(), nullptr);
    EXPECT_EQ(r.current()->version(), trel::cls_version(2));
    // current() is a pointer into the stored set, not a separate copy of the description.
    EXPECT_EQ(r.current(), r[srl(1)].find_class("app::C"));
    EXPECT_EQ(r[srl(1)].find_class("app::Extra"), extra);
    // app::C was replaced and not added a second time, so it and app::Extra make two.
    EXPECT_EQ(r[srl(1)].size(), 2u);
    EXPECT_EQ(std::distance(r.begin(), r.end()), 1);
}

TEST(ClassDescVersions, InsertForANewSerializerIdMovesCurrent)
{
    ClassDescVersions r(cls_id("app::C"));
    // Whatever order the hash map keeps its entries in, current follows the
    // last insert.
    for (std::uint8_t n = 1; n <= 20; ++n) {
        r.insert(srl(n), set_of(n));
        ASSERT_NE(r.current(), nullptr);
        EXPECT_EQ(r.current()->version(), trel::cls_version(n));
        EXPECT_EQ(r.current(), r[srl(n)].find_class("app::C"));
    }
    EXPECT_EQ(std::distance(r.begin(), r.end()), 20);
    // An insert under an id already present moves current as well: among 20 entries it goes from
    // version 20 to the new description under srl(3), and no entry is added.
    r.insert(srl(3), set_of(33));
    EXPECT_EQ(r.current()->version(), trel::cls_version(33));
}

// Indexing works as in the standard maps: asking for an unknown id stores an empty set under it,
// so a mere lookup can change the number of entries.
TEST(ClassDescVersions, IndexingAddsAnEmptySet)
{
    ClassDescVersions r(cls_id("app::C"));
    EXPECT_EQ(r[srl(7)].size(), 0u);
    ASSERT_EQ(std::distance(r.begin(), r.end()), 1);
    EXPECT_EQ(r.begin()->first, srl(7));
    EXPECT_EQ(r.begin()->second.size(), 0u);
}

TEST(ClassDescVersions, InsertOfASetWithoutTheClassFails)
{
    ClassDescVersions r(cls_id("trel::DBUser"));
    // Built by hand because set_of() describes app::C, while this record needs a description of
    // its own class for the insert to succeed.
    r.insert(srl(1), [] {
        type_desc_set s;
        s.add(std::make_unique<type_desc_class>(cls_id("trel::DBUser"), trel::cls_version(0)));
        return s;
    }());
    ASSERT_NE(r.current(), nullptr);
    // Caught by hand and not with EXPECT_THROW, so that the message, with its class name and
    // serializer id, can be checked too.
    try {
        r.insert(trel::srl_id(), set_of(0, "app::Other"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ClassDescVersions: no type index for class: trel::DBUser, srl_id: " + std::string(64, '0'));
    }
    // The merged set stays stored; nothing is current.
    EXPECT_EQ(r.current(), nullptr);
    // The failed insert is not rolled back: app::C and app::Other are both stored. Nor does
    // current fall back to the description that still sits under srl(1).
    EXPECT_EQ(r[trel::srl_id()].size(), 2u);
    EXPECT_EQ(std::distance(r.begin(), r.end()), 2);
}

TEST(ClassDescVersions, CopiesPointIntoTheirOwnSets)
{
    auto source = std::make_unique<ClassDescVersions>(cls_id("app::C"));
    source->insert(srl(1), set_of(1));
    source->insert(srl(2), set_of(2, "app::Extra"));
    // Returning to srl(1) puts current in an entry that was not the last one added, so a copy that
    // simply took the newest entry would end up with version 2.
    source->insert(srl(1), set_of(3));
    ASSERT_EQ(source->current()->version(), trel::cls_version(3));

    const ClassDescVersions copy(*source);
    const auto clone = source->clone();
    ClassDescVersions assigned(cls_id("app::Old"));
    // The target starts with a set of its own for another class, so that the checks below can tell
    // replacing from merging.
    assigned.insert(srl(9), [] {
        type_desc_set s;
        s.add(std::make_unique<type_desc_class>(cls_id("app::Old"), trel::cls_version(0)));
        return s;
    }());
    assigned = *source;

    // The casts bring the three addresses to one pointer type, which the initialiser list needs.
    for (const ClassDescVersions* c : {&copy, static_cast<const ClassDescVersions*>(clone.get()), static_cast<const ClassDescVersions*>(&assigned)}) {
        EXPECT_EQ(c->clsid(), cls_id("app::C"));
        ASSERT_NE(c->current(), nullptr);
        // Equal content at a different address: the copy has a description of its own and does not
        // share the source's.
        EXPECT_NE(c->current(), source->current());
        EXPECT_TRUE(held_by(*c, c->current()));
        // The const_cast is needed because operator[] can add an entry and so is not const; srl(1)
        // exists in each copy, and the count of 2 below confirms that none was added.
        EXPECT_EQ(c->current(), (*const_cast<ClassDescVersions*>(c))[srl(1)].find_class("app::C"));
        EXPECT_TRUE(c->current()->equals(source->current()));
        EXPECT_EQ(std::distance(c->begin(), c->end()), 2);
    }
    // The sets held before the assignment are gone.
    EXPECT_EQ(assigned.begin()->second.find("app::Old"), nullptr);

    // The copies outlive their source.
    source.reset();
    // The source is destroyed by now, so a current still pointing into its sets would be dangling
    // here.
    EXPECT_EQ(copy.current()->version(), trel::cls_version(3));
    EXPECT_EQ(assigned.current()->version(), trel::cls_version(3));
}

TEST(ClassDescVersions, CopyOfARecordWithoutCurrentHasNone)
{
    ClassDescVersions r(cls_id("app::C"));
    // Filling the set through operator[] bypasses insert(), which is what sets current. The set
    // does describe app::C, so a copy that looked the class up again would wrongly report one.
    r[srl(1)] = set_of(1);
    ASSERT_EQ(r.current(), nullptr);
    const ClassDescVersions copy(r);
    EXPECT_EQ(copy.current(), nullptr);
    EXPECT_EQ(std::distance(copy.begin(), copy.end()), 1);
}

TEST(ClassDescVersions, SelfAssignmentAndAssignmentFromATemporary)
{
    ClassDescVersions r(cls_id("app::C"));
    r.insert(srl(1), set_of(1));
    const type_desc_class* current = r.current();
    const ClassDescVersions& same = r;
    r = same;
    // The same address as before: self-assignment must keep the held descriptions, not free and
    // clone them.
    EXPECT_EQ(r.current(), current);
    EXPECT_EQ(r.current()->version(), trel::cls_version(1));

    // The temporary is gone at the end of the statement, so current must point into sets that r
    // itself holds.
    r = [] {
        ClassDescVersions t(cls_id("app::C"));
        t.insert(srl(5), set_of(5));
        return t;
    }();
    ASSERT_NE(r.current(), nullptr);
    EXPECT_EQ(r.current()->version(), trel::cls_version(5));
    EXPECT_TRUE(held_by(r, r.current()));
}

TEST(TypeDescMapping, RecordCopiesReplaceTheDescriptions)
{
    trel::type_desc_mapping m(cls_id("app::C"), srl(1), set_of(1, "app::Extra"));
    // Differs from m in class id, serializer id and description, so each field left unassigned
    // would show.
    trel::type_desc_mapping other(cls_id("app::D"), srl(2), set_of(2));
    other = m;
    EXPECT_EQ(other._cls_id, cls_id("app::C"));
    EXPECT_EQ(other._srl_id, srl(1));
    EXPECT_EQ(other._type_desc_set, m._type_desc_set);

    trel::type_desc_set moved_from = set_of(4);
    trel::type_desc_mapping taken(cls_id("app::C"), srl(4), std::move(moved_from));
    // The set passed with std::move is emptied, so its descriptions went over to the mapping.
    EXPECT_EQ(moved_from.size(), 0u);
    EXPECT_EQ(taken._type_desc_set.find_class("app::C")->version(), trel::cls_version(4));
}

} // namespace
