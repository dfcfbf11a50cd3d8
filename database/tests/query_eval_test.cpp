// Query evaluation over a small database: every operator against the
// objects it must select, results exact where the keys are not, offsets
// and limits, nested selections, the field index made on first use, and the
// failures of bad queries and of malformed trees from peers.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <string>

#include "error/server_exceptions.h"
#include "query/Constant.h"
#include "query/Field.h"
#include "query/FieldComparison.h"
#include "query/SequenceExpression.h"
#include "query/SetComparison.h"
#include "database/tests/query_test_support.h"
#include "srl/srl_exceptions.h"

namespace query_eval_test {

using namespace qetest;

constexpr std::uint64_t o1 = 0x100, o2 = 0x101, o3 = 0x102;

// Ten persons (two of them pupils) and three owners.
class QueryEval : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int levels[] = {3, 4, 5};
        std::map<std::uint64_t, Owner> owners;
        for (int i = 0; i < 3; ++i) {
            owners[o1 + std::uint64_t(i)].level = levels[i];
            owners[o1 + std::uint64_t(i)].label = "owner " + std::to_string(i);
        }
        db.store_all(owners);

        struct row {
            int age;
            const char* name;
            std::uint64_t owner;
            std::vector<std::uint64_t> tags;
            unsigned char grade;
            double score;
            std::vector<int> marks;
        };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const row rows[] = {
            {7, "anna", o1, {o1, o2}, 200, 1.5, {1, 2}},
            {3, "bert", o2, {o1, o1}, 100, nan, {2}},
            {7, "a very long name number one", o3, {o2}, 0, -0.0, {2, 2}},
            {12, "a very long name number two", o1, {}, 255, 2.5, {}},
            {-4, "carl", 0, {o1, o2, o3}, 127, 1e300, {3}},
            {20, "anna-maria", o2, {o3}, 128, 0.1, {}},
            {3, "Bert", o1, {o2, o1}, 'A', nan, {}},
            {7, "a very long name", o3, {}, 1, -3, {}},
            {15, "dora", o1, {o1}, 130, 7, {}},
            {3, "emil", o2, {o2, o3}, 50, 0, {}},
        };
        std::map<std::uint64_t, Person> persons;
        std::map<std::uint64_t, Pupil> pupils;
        for (std::uint64_t id = 1; id <= 10; ++id) {
            const row& r = rows[id - 1];
            Person& p = id <= 8 ? persons[id] : static_cast<Person&>(pupils[id]);
            p.age = r.age;
            p.name = r.name;
            p.owner = trel::ref<Owner>(obj_id(r.owner));
            for (std::uint64_t t : r.tags)
                p.tags.emplace_back(obj_id(t));
            p.grade = r.grade;
            p.score = r.score;
            p.marks = r.marks;
        }
        db.store_all(persons);
        db.store_all(pupils);
    }

    query_db db;
};

struct query_case {
    const char* text;
    std::vector<obj_id> expected;
};

TEST_F(QueryEval, EveryOperatorSelectsExactlyItsObjectsInAscendingOrder)
{
    const query_case cases[] = {
        {"select<qetest::Person>()", ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"select<qetest::Pupil>()", ids({9, 10})},
        {"select<qetest::Owner>()", ids({o1, o2, o3})},
        {"erase<qetest::Person>()", ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        // Value operators; a number is read from the text.
        {"select<qetest::Person>(eq(age, 7))", ids({1, 3, 8})},
        {"select<qetest::Person>(eq(age, '007'))", ids({1, 3, 8})},
        {"select<qetest::Pupil>(eq(age, 3))", ids({10})},
        {"select<qetest::Person>(neq(age, 7))", ids({2, 4, 5, 6, 7, 9, 10})},
        {"select<qetest::Person>(lt(age, 7))", ids({2, 5, 7, 10})},
        {"select<qetest::Person>(lte(age, -4))", ids({5})},
        {"select<qetest::Person>(gte(age, 12))", ids({4, 6, 9})},
        {"select<qetest::Person>(gt(age, 15))", ids({6})},
        {"erase<qetest::Person>(eq(age, 7))", ids({1, 3, 8})},
        // Numbers between and beyond the field's values are not rounded.
        {"select<qetest::Person>(eq(age, 6.5))", {}},
        {"select<qetest::Person>(gt(age, 6.5))", ids({1, 3, 4, 6, 8, 9})},
        {"select<qetest::Person>(lt(age, -4.5))", {}},
        {"select<qetest::Person>(eq(age, 99999999999))", {}},
        {"select<qetest::Person>(lt(age, 99999999999))", ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(gt(age, -99999999999999999999))", ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        // Several values per object: any one entry decides.
        {"select<qetest::Person>(eq(marks, 2))", ids({1, 2, 3})},
        {"select<qetest::Person>(neq(marks, 2))", ids({1, 5})},
        // Texts past the 16 bytes of their keys, in signed-byte order.
        {"select<qetest::Person>(eq(name, 'a very long name number one'))", ids({3})},
        {"select<qetest::Person>(eq(name, 'a very long name'))", ids({8})},
        {"select<qetest::Person>(neq(name, 'a very long name number one'))", ids({1, 2, 4, 5, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(lt(name, 'a very long name number two'))", ids({3, 7, 8})},
        {"select<qetest::Person>(gte(name, 'a very long name number two'))", ids({1, 2, 4, 5, 6, 9, 10})},
        {"select<qetest::Person>(lte(name, 'a very long name'))", ids({7, 8})},
        // 8-bit numbers above 127 sort after those below.
        {"select<qetest::Person>(gt(grade, '~'))", ids({1, 4, 5, 6, 9})},
        {"select<qetest::Person>(lt(grade, '~'))", ids({2, 3, 7, 8, 10})},
        {"select<qetest::Person>(eq(grade, 'A'))", ids({7})},
        // An 8-bit member compares with a number by the byte's value, with
        // a character (a quoted text of one) by that character's byte.
        {"select<qetest::Person>(eq(grade, 1))", ids({8})},
        {"select<qetest::Person>(gt(grade, 0))", ids({1, 2, 4, 5, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(lt(grade, 0))", {}},
        {"select<qetest::Person>(eq(grade, 255))", ids({4})},
        {"select<qetest::Person>(gte(grade, 128))", ids({1, 4, 6, 9})},
        {"select<qetest::Person>(gt(grade, 127.5))", ids({1, 4, 6, 9})},
        {"select<qetest::Person>(neq(grade, 200))", ids({2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(eq(grade, 300))", {}},
        {"select<qetest::Person>(lt(grade, 300))", ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(eq(grade, '1'))", {}},
        {"select<qetest::Person>(eq(grade, '65'))", ids({7})},
        {"select<qetest::Person>(in_seq(grade, {1, 'A', 255}))", ids({4, 7, 8})},
        // NaN after every number and equal to NaN; -0 equals 0.
        {"select<qetest::Person>(eq(score, 'nan'))", ids({2, 7})},
        {"select<qetest::Person>(lt(score, 'nan'))", ids({1, 3, 4, 5, 6, 8, 9, 10})},
        {"select<qetest::Person>(eq(score, 0))", ids({3, 10})},
        {"select<qetest::Person>(lt(score, 0))", ids({8})},
        {"select<qetest::Person>(gt(score, '1e299'))", ids({2, 5, 7})},
        // Whole-text patterns, long texts included.
        {"select<qetest::Person>(match(name, 'anna'))", ids({1})},
        {"select<qetest::Person>(match(name, 'a very long name.*'))", ids({3, 4, 8})},
        {"select<qetest::Person>(match(name, '.*one'))", ids({3})},
        {"select<qetest::Person>(match(name, 'a very long name number'))", {}},
        {"select<qetest::Person>(match(age, '7'))", {}},
        // Membership, against a nested select of another class.
        {"select<qetest::Person>(in(owner, select<qetest::Owner>(eq(level, 3))))", ids({1, 4, 7, 9})},
        {"select<qetest::Person>(any_in(tags, select<qetest::Owner>(eq(level, 5))))", ids({5, 6, 10})},
        {"select<qetest::Person>(not_in(owner, select<qetest::Owner>(eq(level, 3))))", ids({2, 3, 5, 6, 8, 10})},
        {"select<qetest::Person>(noitemsin(tags, select<qetest::Owner>(eq(level, 5))))", ids({1, 2, 3, 5, 7, 9, 10})},
        {"select<qetest::Person>(in(owner, select<qetest::Owner>(eq(level, 99))))", {}},
        {"select<qetest::Person>(in(age, select<qetest::Owner>()))", {}},
        {"select<qetest::Person>(not_in(age, select<qetest::Owner>()))", ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        // all_in: every listed id, a repeated one counting once.
        {"select<qetest::Person>(all_in(tags, select<qetest::Owner>(lt(level, 5))))", ids({1, 5, 7})},
        {"select<qetest::Person>(all_in(tags, select<qetest::Owner>(eq(level, 99))))", {}},
        // Set operators; set_diff(a, b) is b without a.
        {"select<qetest::Person>(set_diff(eq(age, 7), eq(age, 3)))", ids({2, 7, 10})},
        {"select<qetest::Person>(set_diff(eq(age, 7), eq(age, 7)))", {}},
        {"select<qetest::Person>(set_union(eq(age, 7), eq(age, 3)))", ids({1, 2, 3, 7, 8, 10})},
        {"select<qetest::Person>(set_union(eq(age, 3), eq(age, 7)))", ids({1, 2, 3, 7, 8, 10})},
        {"select<qetest::Person>(set_isect(gte(age, 7), lte(age, 12)))", ids({1, 3, 4, 8})},
        {"select<qetest::Person>(set_isect(lte(age, 12), gte(age, 7)))", ids({1, 3, 4, 8})},
        // Literal sets.
        {"select<qetest::Person>(in_seq(age, {7, 007}))", ids({1, 3, 8})},
        {"select<qetest::Person>(in_seq(age, {3, 20, 1000}))", ids({2, 6, 7, 10})},
        {"select<qetest::Person>(in_seq(name, {'a very long name number two', 'anna'}))", ids({1, 4})},
        {"select<qetest::Person>(in_seq(owner, {'0000000000000100'}))", ids({1, 4, 7, 9})},
    };
    for (const query_case& c : cases) {
        SCOPED_TRACE(c.text);
        answer a;
        ASSERT_NO_THROW(a = db.run(c.text));
        EXPECT_FALSE(a.is_count);
        EXPECT_EQ(a.ids, c.expected);
    }
}

// Patterns match texts whole, whatever their length: texts just below, at
// and above a page's size, and one of 64 KiB, each found by the patterns
// that match it and by no other.
TEST(QueryEvalLongTexts, PatternsMatchTextsOfAnyLengthWhole)
{
    query_db db;
    const std::size_t lengths[] = {4090, 4095, 4096, 4097, 4100, 65536};
    std::map<std::uint64_t, Person> persons;
    std::uint64_t id = 1;
    for (const std::size_t n : lengths) {
        // "p<n>" then 'a' up to the length; the last one ends in 'b'.
        std::string name = "p" + std::to_string(n);
        name.resize(n, 'a');
        if (n == 65536)
            name.back() = 'b';
        persons[id++].name = name;
    }
    db.store_all(persons);
    const query_case cases[] = {
        {"select<qetest::Person>(match(name, '.*'))", ids({1, 2, 3, 4, 5, 6})},
        {"select<qetest::Person>(match(name, 'p4097a*'))", ids({4})},
        {"select<qetest::Person>(match(name, 'p409[0-9]a*'))", ids({1, 2, 3, 4})},
        {"select<qetest::Person>(match(name, 'p65536a*b'))", ids({6})},
        {"select<qetest::Person>(match(name, 'p65536a*'))", {}},
        {"select<qetest::Person>(match(name, '.*b'))", ids({6})},
    };
    for (const query_case& c : cases) {
        SCOPED_TRACE(c.text);
        answer a;
        ASSERT_NO_THROW(a = db.run(c.text));
        EXPECT_EQ(a.ids, c.expected);
    }
    const answer counted = db.run("count<qetest::Person>(match(name, '.*a'))");
    EXPECT_EQ(counted.count, 5u);
}

TEST_F(QueryEval, CountsCountWhatTheSelectsSelect)
{
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"count<qetest::Person>()", 10},
        {"count<qetest::Pupil>()", 2},
        {"count<qetest::Person>(eq(age, 7))", 3},
        {"count<qetest::Person>(set_union(eq(age, 7), eq(age, 3)))", 6},
        // Only a comparison is evaluated as what a count counts.
        {"count<qetest::Person>(select<qetest::Owner>())", 0},
    };
    for (const auto& [text, n] : cases) {
        SCOPED_TRACE(text);
        const answer a = db.run(text);
        EXPECT_TRUE(a.is_count);
        EXPECT_EQ(a.count, n);
    }
    // A count as the value of a comparison: the persons aged 3 (three owners).
    EXPECT_EQ(db.run("select<qetest::Person>(eq(age, count<qetest::Owner>()))").ids, ids({2, 7, 10}));
}

TEST_F(QueryEval, LessThanAndGreaterOrEqualPartitionTheObjects)
{
    for (const char* v : {"-5", "-4", "3", "7", "7.5", "20", "21"}) {
        SCOPED_TRACE(v);
        const answer lt = db.run(std::string("select<qetest::Person>(lt(age, ") + v + "))");
        const answer gte = db.run(std::string("select<qetest::Person>(gte(age, ") + v + "))");
        std::vector<obj_id> all;
        std::set_union(lt.ids.begin(), lt.ids.end(), gte.ids.begin(), gte.ids.end(), std::back_inserter(all));
        EXPECT_EQ(all.size(), lt.ids.size() + gte.ids.size());
        EXPECT_EQ(all, ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
}

TEST_F(QueryEval, OffsetAndLimitCutTheSelectionOfAllObjects)
{
    struct cut {
        std::uint64_t limit, offset;
        std::vector<obj_id> expected;
    };
    const std::uint64_t all = trel::SelectAll::no_limit;
    const cut cuts[] = {
        {3, 2, ids({3, 4, 5})},
        {0, 0, {}},
        {all, 0, ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {5, 8, ids({9, 10})},
        {all, 10, {}},
        {all - 1, 3, ids({4, 5, 6, 7, 8, 9, 10})},
        {2, all, {}},
    };
    for (const cut& c : cuts) {
        SCOPED_TRACE(testing::Message() << c.limit << " from " << c.offset);
        trel::SelectAll q(trel::cls_id("qetest::Person"), c.limit, c.offset);
        EXPECT_EQ(db.run(q).ids, c.expected);
    }
    // A select's own limit does not cut its filter's result.
    trel::Select s(trel::cls_id("qetest::Person"),
                   new trel::Equals(new trel::Field(trel::field_name("age")), new trel::Constant<std::string>("7")), 1,
                   0);
    EXPECT_EQ(db.run(s).ids, ids({1, 3, 8}));
}

TEST_F(QueryEval, FirstComparisonOnAFieldMakesItsIndexWhichUpkeepThenKeeps)
{
    EXPECT_EQ(db.field_indices(*db.person), 0u);
    EXPECT_EQ(db.run("select<qetest::Person>(eq(age, 7))").ids, ids({1, 3, 8}));
    ASSERT_EQ(db.field_indices(*db.person), 1u);
    trel::FieldIndex* made = db.person->field_indices().begin()->second;
    EXPECT_EQ(db.run("select<qetest::Person>(gt(age, 7))").ids, ids({4, 6, 9}));
    ASSERT_EQ(db.field_indices(*db.person), 1u);
    EXPECT_EQ(db.person->field_indices().begin()->second, made);

    // Later commits and deletes reach the answers.
    Person p;
    p.age = 7;
    db.store(11, p);
    EXPECT_EQ(db.run("select<qetest::Person>(eq(age, 7))").ids, ids({1, 3, 8, 11}));
    db.erase({3});
    EXPECT_EQ(db.run("select<qetest::Person>(eq(age, 7))").ids, ids({1, 8, 11}));
    EXPECT_EQ(db.run("count<qetest::Person>()").count, 10u);
}

TEST(QueryEvalEmpty, AClassWithoutObjectsSelectsAndCountsNothingAndMakesNoIndex)
{
    query_db db;
    EXPECT_TRUE(db.run("select<qetest::Person>()").ids.empty());
    EXPECT_EQ(db.run("count<qetest::Person>()").count, 0u);
    EXPECT_TRUE(db.run("select<qetest::Person>(eq(age, 7))").ids.empty());
    EXPECT_EQ(db.run("count<qetest::Person>(eq(age, 7))").count, 0u);
    EXPECT_EQ(db.field_indices(*db.person), 0u);
}

template <class E>
void expect_failure(query_db& db, const std::string& text)
{
    SCOPED_TRACE(text);
    EXPECT_THROW(db.run(text), E);
}

TEST_F(QueryEval, BadQueriesFailWithTheirExceptions)
{
    try {
        db.run("select<qetest::Nobody>()");
        ADD_FAILURE() << "no failure";
    } catch (const trel::exception_typeindex_not_found& e) {
        EXPECT_STREQ(e.what(), "The database has no class qetest::Nobody");
    }
    expect_failure<trel::exception_typeindex_not_found>(db, "count<qetest::Nobody>(eq(age, 1))");
    expect_failure<trel::exception_typeindex_not_found>(
        db, "select<qetest::Person>(in(owner, select<qetest::Nobody>()))");
    // Values the field cannot be compared with.
    expect_failure<trel::exception_select_incompatible_type>(db, "select<qetest::Person>(eq(owner, 'xyz'))");
    expect_failure<trel::exception_select_incompatible_type>(
        db, "select<qetest::Person>(eq(owner, '10000000000000000'))");
    expect_failure<trel::exception_select_incompatible_type>(db, "select<qetest::Person>(eq(owner, true))");
    expect_failure<trel::exception_select_incompatible_type>(db, "select<qetest::Person>(eq(age, 'seven'))");
    expect_failure<trel::exception_select_incompatible_type>(db, "select<qetest::Person>(in_seq(age, {1, 'x'}))");
    // The refusal says what the member takes; a control byte of the value
    // shows as its code (a NUL would end the message).
    try {
        db.run(std::string("count<qetest::Person>(gt(age, '\0'))", 35));
        ADD_FAILURE() << "no failure";
    } catch (const trel::exception_select_incompatible_type& e) {
        EXPECT_STREQ(e.what(), "Value '\\x00' cannot be compared with field age of class qetest::Person "
                               "(trel::sint32, which compares with a number)");
    }
    // An 8-bit member's refusal says what the member compares with.
    try {
        db.run("count<qetest::Person>(eq(grade, 'xy'))");
        ADD_FAILURE() << "no failure";
    } catch (const trel::exception_select_incompatible_type& e) {
        EXPECT_STREQ(e.what(), "Value \"xy\" cannot be compared with field grade of class qetest::Person "
                               "(trel::uint8, which compares with a number from 0 to 255 for its byte's value, or "
                               "a text of one character for that character's byte)");
    }
    // A comparison nested in a comparison looks at the select's own class,
    // which has no "level".
    expect_failure<trel::exception_field_not_member_of_type>(
        db, "select<qetest::Person>(in(owner, eq(level, 3)))");
    expect_failure<trel::exception_field_not_member_of_type>(db, "select<qetest::Person>(eq(height, 3))");
    // A bad pattern fails on any field.
    expect_failure<trel::exception_invalid_regex>(db, "select<qetest::Person>(match(age, '('))");
    expect_failure<trel::exception_invalid_regex>(db, "select<qetest::Person>(match(name, 'a['))");
}

// A member that is an object of its own class has no value to compare or
// index: a comparison on it fails naming the member, whatever the value;
// its own members compare as any other.
TEST(QueryEvalEmbedded, AComparisonOnAMemberOfAClassFailsNamingIt)
{
    query_db db;
    ixtest::owned_index homes = db.f.index_of("qetest::Home");
    homes->post_internalize(*db.f.host);
    Home h;
    h.address.street = "Elm";
    h.address.number = 1;
    h.door.width = 1;
    h.rooms = 3;
    db.store(0x200, h);
    for (const char* text : {"count<qetest::Home>(eq(address, 1))", "select<qetest::Home>(lt(address, 'x'))",
                             "count<qetest::Home>(match(address, '.*'))", "count<qetest::Home>(eq(door, 1))",
                             "count<qetest::Home>(gt(door, 0))", "count<qetest::Home>(match(door, '1'))"}) {
        SCOPED_TRACE(text);
        try {
            db.run(text);
            ADD_FAILURE() << "no failure";
        } catch (const trel::exception_index_type_not_primitive& e) {
            const std::string field = std::string(text).find("door") != std::string::npos ? "door" : "address";
            EXPECT_NE(std::string(e.what()).find("Field " + field + " of class qetest::Home"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(db.run("count<qetest::Home>(eq(number, 1))").count, 1u);
    EXPECT_EQ(db.run("count<qetest::Home>(eq(rooms, 3))").count, 1u);
    EXPECT_EQ(db.run("count<qetest::Home>(eq(width, 1))").count, 1u);
    EXPECT_EQ(db.run("count<qetest::Home>(eq(door.width, 1))").count, 1u);
    // The index on the member within is not the member's own.
    EXPECT_THROW(db.run("count<qetest::Home>(eq(door, 1))"), trel::exception_index_type_not_primitive);
    // Nor are those on two members within it: the same refusal, no
    // ambiguity between them.
    EXPECT_EQ(db.run("count<qetest::Home>(eq(street, 'Elm'))").count, 1u);
    EXPECT_THROW(db.run("count<qetest::Home>(eq(address, 1))"), trel::exception_index_type_not_primitive);
}

// Texts sort byte by byte as signed bytes, a text before every text it
// begins: the examples of the shell's help, around the empty text, a NUL,
// bytes of 0x80 and more after a shared beginning, and the 16 bytes of a
// key. Sorted, the names are those of ids 1, 6, 9, 10, 7, 8, 2, 3, 4, 5.
TEST(QueryEvalTextOrder, NoTextSortsBelowItsOwnBeginning)
{
    query_db db;
    const std::string names[] = {
        "",
        "a",
        "a\xc3\xa9",
        std::string("a\0", 2),
        "ab",
        "\xc3\xa9",
        "0123456789abcdef",
        "0123456789abcdef\xc3\xa9",
        "0123456789abcde",
        "0123456789abcde\x80",
    };
    std::map<std::uint64_t, Person> persons;
    for (std::uint64_t id = 1; id <= std::size(names); ++id)
        persons[id].name = names[id - 1];
    db.store_all(persons);
    const query_case cases[] = {
        {"select<qetest::Person>(lt(name, ''))", {}},
        {"select<qetest::Person>(lte(name, ''))", ids({1})},
        {"select<qetest::Person>(gt(name, ''))", ids({2, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(lt(name, 'a'))", ids({1, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(gt(name, 'a'))", ids({3, 4, 5})},
        {"select<qetest::Person>(neq(name, 'a'))", ids({1, 3, 4, 5, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(lt(name, 'a\xc3\xa9'))", ids({1, 2, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(gte(name, 'a\xc3\xa9'))", ids({3, 4, 5})},
        {"select<qetest::Person>(set_isect(eq(name, 'a\xc3\xa9'), lt(name, 'a')))", {}},
        {"select<qetest::Person>(lt(name, 'ab'))", ids({1, 2, 3, 4, 6, 7, 8, 9, 10})},
        {"select<qetest::Person>(lte(name, '\xc3\xa9'))", ids({1, 6})},
        {"select<qetest::Person>(gte(name, '0123456789abcde'))", ids({2, 3, 4, 5, 7, 8, 9, 10})},
        {"select<qetest::Person>(lt(name, '0123456789abcdef'))", ids({1, 6, 9, 10})},
        {"select<qetest::Person>(gt(name, '0123456789abcdef'))", ids({2, 3, 4, 5, 8})},
        {"select<qetest::Person>(lt(name, '0123456789abcde\x80'))", ids({1, 6, 9})},
        {"select<qetest::Person>(gt(name, '0123456789abcde\x80'))", ids({2, 3, 4, 5, 7, 8})},
        {"select<qetest::Person>(in_seq(name, {'', 'a'}))", ids({1, 2})},
    };
    for (const query_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(db.run(c.text).ids, c.expected);
    }
}

// Trees as a peer may send them.
TEST_F(QueryEval, MalformedTreesAreRefusedWithoutHarm)
{
    using namespace trel;
    const cls_id person("qetest::Person");
    auto age = [] { return new Field(field_name("age")); };
    auto seven = [] { return new Constant<std::string>("7"); };
    std::vector<std::unique_ptr<Expression>> trees;
    trees.emplace_back(new Select(person, nullptr, 0, 0));
    trees.emplace_back(new Count(person, nullptr));
    trees.emplace_back(new Select(person, new Equals(age(), nullptr), 0, 0));
    trees.emplace_back(new Select(person, new Equals(nullptr, seven()), 0, 0));
    trees.emplace_back(new Select(person, new LowerThan(age(), nullptr), 0, 0));
    trees.emplace_back(new Select(person, new SetUnion(new Equals(age(), seven()), nullptr), 0, 0));
    trees.emplace_back(new Select(person, new SetDiff(nullptr, new Equals(age(), seven())), 0, 0));
    trees.emplace_back(new Select(person, new InSequence(age(), new SequenceExpression()), 0, 0));
    trees.emplace_back(new Count(person, new Match(age(), nullptr)));
    // Operands of the wrong kind.
    auto* in_constant = new In(age(), nullptr);
    in_constant->right(seven());
    trees.emplace_back(new Select(person, in_constant, 0, 0));
    auto* eq_set = new Equals(age(), nullptr);
    eq_set->right(new SelectAll(person, 1, 0));
    trees.emplace_back(new Select(person, eq_set, 0, 0));
    auto* seq_value = new InSequence(age(), nullptr);
    seq_value->right(seven());
    trees.emplace_back(new Select(person, seq_value, 0, 0));
    for (auto& t : trees) {
        SCOPED_TRACE(typeid(*t).name());
        EXPECT_THROW(db.run(*t), exception_read_failed);
    }
    // Still answering.
    EXPECT_EQ(db.run("select<qetest::Person>(eq(age, 7))").ids, ids({1, 3, 8}));
}

TEST(QueryEvalSession, ASessionWithoutDatabaseIsRefused)
{
    trel::DBSession lone;
    test_connection c(&lone);
    trel::SelectAll q(trel::cls_id("qetest::Person"), trel::SelectAll::no_limit, 0);
    EXPECT_THROW(q.execute(c), trel::exception_objectmodel_not_found);
}

} // namespace query_eval_test
