// Lookups of the field-index sets: bounds, ranges, membership of keys in id
// lists and in sets of literal values, and pattern matches of string keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "query/SequenceType.h"
#include "index/tests/fix_test_support.h"

namespace fixtest {
namespace fix_query_test {

using namespace trel;

// Fills small temporary sets through their trees and compares the ids a lookup appends with lists
// worked out beforehand. The helpers wrap a lookup in a lambda for ids_of, which hands it a back
// inserter; here the lookup is copy_ptr from the first position up to, but not including, the
// second. Ranges come out by key and then by id, so expected lists follow that order and not the
// order of insertion. Each test builds its own sets, so nothing carries over between tests.
template <class K>
std::vector<obj_id> range(const FIxSet<K>& s, const FIxIterator& a, const FIxIterator& b)
{
    return ids_of([&](auto out) { s.copy_ptr(a, b, out); });
}

// Keeps the order given, because comparing two vectors is position by position.
std::vector<obj_id> ids(std::initializer_list<std::uint64_t> v)
{
    std::vector<obj_id> out;
    for (auto x : v)
        out.push_back(obj_id(x));
    return out;
}

// 500 equal keys fill several blocks, and one of them is a separator in an
// inner block: the range of the key still starts at its first entry.
TEST(FIxSetQuery, BoundsOverManyEqualKeys)
{
    loaded_set<int> s;
    std::vector<obj_id> sevens;
    for (int i = 0; i < 2000; ++i) {
        // Multiples of 4 get key 7, odd numbers 3 and the rest 11: 500 sevens, 1000 threes and 500
        // elevens.
        const int key = i % 4 == 0 && sevens.size() < 500 ? 7 : (i % 2 ? 3 : 11);
        // 7919 and 100000 share no factor, so the 2000 ids are distinct yet arrive out of order: i
        // = 12 gives 95029 and i = 16 gives 26705.
        const obj_id id(std::uint64_t(i) * 7919 % 100000 + 1);
        s.set.tree()->insert({key, id});
        if (key == 7)
            sevens.push_back(id);
    }
    // Entries with the same key are ordered by id, so the expected ids must be sorted as well.
    std::sort(sevens.begin(), sevens.end());
    // Guards the premise of the test: in a tree of one block the bounds would have no block border
    // to cross.
    ASSERT_GT(s.set.block_count(), 4u);
    int seven = 7;
    EXPECT_EQ(range(s.set, s.set.lower_bound(ref_of(seven)), s.set.upper_bound(ref_of(seven))), sevens);
    // A floating query value is truncated to the key.
    double seven_and_a_half = 7.5;
    // 7.5 becomes 7, so the lower bound lands on the first seven and not on the first eleven.
    EXPECT_EQ(range(s.set, s.set.lower_bound(ref_of(seven_and_a_half)), s.set.upper_bound(ref_of(seven))), sevens);

    // 12 lies above the largest key, 0 below the smallest and 5 in the gap between 3 and 7.
    int above = 12, below = 0, between = 5;
    EXPECT_TRUE(range(s.set, s.set.lower_bound(ref_of(above)), s.set.end()).empty());
    EXPECT_EQ(range(s.set, s.set.upper_bound(ref_of(below)), s.set.end()),
              range(s.set, s.set.begin(), s.set.end()));
    // No entry has key 5, so the bound moves on to the first seven: 500 sevens and 500 elevens
    // remain.
    EXPECT_EQ(range(s.set, s.set.lower_bound(ref_of(between)), s.set.end()).size(), 1000u);
    EXPECT_EQ(range(s.set, s.set.begin(), s.set.end()).size(), 2000u);
    // Query values of a class the key type does not take.
    std::string text = "abc";
    EXPECT_THROW(s.set.lower_bound(ref_of(text)), exception_select_incompatible_type);
    obj_id id(1);
    EXPECT_THROW(s.set.upper_bound(ref_of(id)), exception_select_incompatible_type);
}

TEST(FIxSetQuery, EmptySet)
{
    loaded_set<fix_string_key> s("text");
    std::string v = "x", pattern = ".*";
    std::set<std::string> values{"x"};
    EXPECT_TRUE(range(s.set, s.set.begin(), s.set.end()).empty());
    EXPECT_TRUE(range(s.set, s.set.lower_bound(ref_of(v)), s.set.upper_bound(ref_of(v))).empty());
    std::vector<obj_id> none;
    EXPECT_TRUE(ids_of([&](auto out) { s.set.string_match(ref_of(pattern), out); }).empty());
    EXPECT_TRUE(ids_of([&](auto out) { s.set.set_contains_values(&values, out); }).empty());
    // An empty list excludes nothing, so not_in would return the whole set, which here is still
    // nothing.
    EXPECT_TRUE(ids_of([&](auto out) { s.set.not_in(none.begin(), none.end(), out); }).empty());
}

// Entries (key, id) of an object id index: objects 1 to 6 pointing at a and b.
TEST(FIxSetQuery, MembershipInIdLists)
{
    const obj_id a(0xa), b(0xb), c(0xc);
    // The entries go in mixed; in index order a holds 2, 4, 6, then b holds 1, 5 and c holds 3.
    loaded_set<obj_id> s("other");
    for (auto [key, id] : std::vector<std::pair<obj_id, std::uint64_t>>{
             {b, 1}, {a, 2}, {c, 3}, {a, 4}, {b, 5}, {a, 6}})
        s.set.tree()->insert({key, obj_id(id)});
    auto in = [&](std::vector<obj_id> listed) {
        return ids_of([&](auto out) { s.set.in(listed.begin(), listed.end(), out); });
    };
    auto not_in = [&](std::vector<obj_id> listed) {
        return ids_of([&](auto out) { s.set.not_in(listed.begin(), listed.end(), out); });
    };
    // The list is unsorted and names a twice, yet the answer follows the index order and gives
    // each entry once.
    EXPECT_EQ(in({b, a, a}), ids({2, 4, 6, 1, 5}));
    EXPECT_EQ(in({b, a, a}), in({a, b}));
    EXPECT_TRUE(in({}).empty());
    EXPECT_EQ(not_in({b, a}), ids({3}));
    EXPECT_EQ(not_in({}), ids({2, 4, 6, 1, 5, 3}));
    // Many entries and few listed ids take the other road to the same result.
    for (int i = 0; i < 3000; ++i)
        s.set.tree()->insert({obj_id(0x100 + i % 50), obj_id(1000 + i)});
    // Keys repeat every 50 steps, so key 0x107 gets 60 ids: 1007, 1057 and so on up to 3957.
    std::vector<obj_id> expected;
    for (int i = 0; i < 3000; ++i)
        if (i % 50 == 7)
            expected.push_back(obj_id(1000 + i));
    EXPECT_EQ(in({obj_id(0x107)}), expected);

    // Keys that are not object ids are never listed ones.
    loaded_set<int> n;
    // Key 9 has the same number as the listed id 9, so a comparison by bare number would wrongly
    // find it.
    n.set.tree()->insert({9, obj_id(3)});
    n.set.tree()->insert({4, obj_id(8)});
    EXPECT_TRUE(ids_of([&](auto out) {
                    std::vector<obj_id> listed{obj_id(9)};
                    n.set.in(listed.begin(), listed.end(), out);
                }).empty());
    // Nothing counts as listed, so both entries come back, key 4 with id 8 before key 9 with id 3.
    EXPECT_EQ(ids_of([&](auto out) {
                  std::vector<obj_id> listed{obj_id(9)};
                  n.set.not_in(listed.begin(), listed.end(), out);
              }),
              ids({8, 3}));
}

// The ids a value set finds in a set of each key type, or "refused".
template <class K>
std::string contains(const FIxSet<K>& s, const fix_value_set& values)
{
    try {
        std::string out;
        // Each id is followed by a space, and an accepted set that finds nothing gives an empty
        // string, which stays distinct from a refusal.
        for (const obj_id& id : ids_of([&](auto o) { s.set_contains_values(values, o); }))
            out += std::to_string(id.value()) + " ";
        return out;
    } catch (const exception_select_incompatible_type&) {
        return "refused";
    }
}

TEST(FIxSetQuery, SetContainsAcceptanceMatrix)
{
    loaded_set<int> ints;
    // Key 2 has two ids, so looking it up twice shows as a repeated pair.
    for (auto [k, id] : std::vector<std::pair<int, int>>{{2, 1}, {2, 2}, {12, 3}, {0, 4}, {65, 5}})
        ints.set.tree()->insert({k, obj_id(id)});
    loaded_set<wchar_t> wides;
    wides.set.tree()->insert({L'A', obj_id(6)});
    loaded_set<fix_string_key> texts("text");
    texts.set.tree()->insert({fix_string_key("abcdefghijklmnop"), obj_id(7)});
    texts.set.tree()->insert({fix_string_key("abc"), obj_id(8)});
    loaded_set<obj_id> refs("other");
    refs.set.tree()->insert({obj_id(0xff), obj_id(9)});
    loaded_set<char> chars("letter");
    chars.set.tree()->insert({'a', obj_id(10)});

    // 2.2 and 2.7 are separate elements that both truncate to 2; the ids are not made unique,
    // hence 1 2 1 2.
    const std::set<double> reals{2.2, 2.7};
    const std::set<double> one_real{2.7};
    // The leading blank of " 12" is accepted, while the trailing letters of "12abc" make it a
    // refusal for int keys.
    const std::set<std::string> twelve_abc{"12abc"}, twelve{" 12"}, abc{"abc"}, letter{"a"};
    const std::set<std::string> long_text{"abcdefghijklmnopqrst"};
    // Both spellings give the id 0xff, so entry 9 is found once for each.
    const std::set<std::string> hex{"ff", "0x00000000000000ff"};
    // Refusal can depend on there being a value: string and id keys accept the empty int set but
    // refuse {65}. For wide keys 65 is the code of L'A'.
    const std::set<int> empty_ints, one_int{65};
    const std::set<obj_id> ref_ids{obj_id(0xff), obj_id(0x1)};
    const std::set<std::wstring> wide{L"abc"}, no_wide;
    // No int entry has key 1, so acceptance of true shows as an empty answer.
    const std::set<bool> truth{true};

    struct row {
        const char* what;
        std::string got;
        const char* expected;
    };
    // The initializers run the lookups, so all answers are computed before the first comparison.
    const row rows[] = {
        {"int keys, doubles truncate, one key twice", contains(ints.set, &reals), "1 2 1 2 "},
        {"int keys, one double", contains(ints.set, &one_real), "1 2 "},
        {"int keys, text 12", contains(ints.set, &twelve), "3 "},
        {"int keys, text 12abc", contains(ints.set, &twelve_abc), "refused"},
        {"int keys, text abc", contains(ints.set, &abc), "refused"},
        {"int keys, ids", contains(ints.set, &ref_ids), "refused"},
        {"int keys, bools", contains(ints.set, &truth), ""},
        {"int keys, wide text ignored", contains(ints.set, &wide), ""},
        {"wide keys, ints", contains(wides.set, &one_int), "6 "},
        {"wide keys, text", contains(wides.set, &letter), "refused"},
        {"char keys, one letter", contains(chars.set, &letter), "10 "},
        {"string keys, cut to 16", contains(texts.set, &long_text), "7 "},
        {"string keys, text", contains(texts.set, &abc), "8 "},
        {"string keys, numbers", contains(texts.set, &one_int), "refused"},
        {"string keys, empty numbers", contains(texts.set, &empty_ints), ""},
        {"string keys, wide text ignored", contains(texts.set, &wide), ""},
        {"id keys, hexadecimal texts", contains(refs.set, &hex), "9 9 "},
        {"id keys, ids", contains(refs.set, &ref_ids), "9 "},
        {"id keys, no ints", contains(refs.set, &empty_ints), ""},
        {"id keys, one int", contains(refs.set, &one_int), "refused"},
        {"id keys, empty wide set", contains(refs.set, &no_wide), ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.got, r.expected) << r.what;
}

// A derived class of a literal set is not one of them.
struct derived_set : SequenceType<int> {};

// The query's literal sets are told apart by their exact class.
TEST(FIxSetQuery, SetContainsTakesTheQuerysLiteralSets)
{
    loaded_set<int> s;
    s.set.tree()->insert({2, obj_id(1)});
    s.set.tree()->insert({7, obj_id(2)});
    auto found = [&](const SequenceTypePriv& values) {
        return ids_of([&](auto out) { s.set.set_contains(values, out); });
    };
    SequenceType<double> reals;
    // 2.7 truncates to 2 and finds id 1, and 7.0 finds id 2.
    for (double d : {2.7, 7.0})
        reals.insert(&d);
    EXPECT_EQ(found(reals), ids({1, 2}));
    SequenceType<std::string> texts;
    std::string seven = "7";
    texts.insert(&seven);
    EXPECT_EQ(found(texts), ids({2}));
    SequenceType<obj_id> refs;
    obj_id ref(2);
    refs.insert(&ref);
    EXPECT_THROW(found(refs), exception_select_incompatible_type);
    SequenceType<std::wstring> wide;
    std::wstring w = L"7";
    wide.insert(&w);
    // Wide text is passed over without an exception, even though key 7 exists.
    EXPECT_TRUE(found(wide).empty());
    derived_set derived;
    int two = 2;
    derived.insert(&two);
    // Key 2 is in the index with id 1, so the empty answer comes from the class of the set and not
    // from its value.
    EXPECT_TRUE(found(derived).empty());
    EXPECT_TRUE(found(SequenceTypePriv()).empty());
}

TEST(FIxSetQuery, StringMatchIsAWholeMatchOfTheKey)
{
    loaded_set<fix_string_key> s("text");
    s.set.tree()->insert({fix_string_key("abc"), obj_id(1)});
    s.set.tree()->insert({fix_string_key("abcdefghijklmnopqrst"), obj_id(2)});
    s.set.tree()->insert({fix_string_key(""), obj_id(3)});
    s.set.tree()->insert({fix_string_key("xbz"), obj_id(4)});
    auto match = [&](std::string pattern) {
        std::string out;
        for (const obj_id& id : ids_of([&](auto o) { s.set.string_match(ref_of(pattern), o); }))
            out += std::to_string(id.value()) + " ";
        return out;
    };
    EXPECT_EQ(match("ab.*"), "1 2 ");
    // A search would find b inside abc and xbz; a whole match needs a key that is just b.
    EXPECT_EQ(match("b"), "");
    EXPECT_EQ(match(".b."), "1 4 ");
    EXPECT_EQ(match("abcdefghijklmnop"), "2 ");
    // The key keeps only the first 16 characters and ends at p, so a pattern that needs a q finds
    // nothing.
    EXPECT_EQ(match("abcdefghijklmnopq.*"), "");
    EXPECT_EQ(match(""), "3 ");
    int number = 5;
    // A value that is not a narrow string gives an empty answer, not the exception a malformed
    // pattern raises.
    EXPECT_TRUE(ids_of([&](auto o) { s.set.string_match(ref_of(number), o); }).empty());
    std::wstring wide = L".*";
    EXPECT_TRUE(ids_of([&](auto o) { s.set.string_match(ref_of(wide), o); }).empty());
}

// Patterns come from clients: bad and oversized ones are refused with a
// wire exception on every key type, before anything is appended.
TEST(FIxSetQuery, BadAndOversizedPatternsAreRefused)
{
    loaded_set<fix_string_key> texts("text");
    texts.set.tree()->insert({fix_string_key("aaaa"), obj_id(1)});
    loaded_set<int> ints;
    loaded_set<double> reals("real");
    loaded_set<obj_id> refs("other");
    std::string deep;
    // Each turn adds one pair of parentheses: (a), then ((a)a), up to 33 levels and 99 characters.
    for (int i = 0; i < 33; ++i)
        deep = "(" + deep + "a)";
    // Nested repeats multiply, so small counts can still be too much: 30 x 30 x 30 is 27000.
    const std::string patterns[] = {
        "(",
        "a{2,1}",
        std::string(513, 'a'),
        deep,
        "((a{1000}){1000}){1000}",
        "(((a{30}){30}){30})",
        "a{1001}",
    };
    for (const std::string& p : patterns) {
        // A non-const copy, so that ref_of deduces std::string and not const std::string as the
        // class to look up.
        std::string pattern = p;
        // Only the string set has an entry, so the pattern must be checked before the key type or
        // the emptiness of the set ends the lookup.
        for (const FIxSetBase* s : std::initializer_list<const FIxSetBase*>{&texts.set, &ints.set, &reals.set, &refs.set}) {
            // The vector is kept outside the call so it can still be inspected after the
            // exception.
            std::vector<obj_id> out;
            EXPECT_THROW(s->string_match(ref_of(pattern), std::back_inserter(out)), exception_invalid_regex)
                << p.substr(0, 40);
            EXPECT_TRUE(out.empty());
        }
    }
    // At the limits they are taken.
    std::string longest = std::string(511, 'a') + "*";
    // Takes off the outermost "(" and "a)", which leaves 96 characters and 32 levels, one fewer
    // than the refused pattern.
    std::string nested = deep.substr(1, deep.size() - 3);
    // 10 x 100 makes 1000 repeats, just under the refused a{1001}.
    std::string repeated = "(a{10}){100}";
    for (std::string* p : {&longest, &nested, &repeated})
        EXPECT_NO_THROW(ids_of([&](auto o) { texts.set.string_match(ref_of(*p), o); })) << p->substr(0, 40);
    try {
        std::string pattern = "(";
        std::vector<obj_id> out;
        texts.set.string_match(ref_of(pattern), std::back_inserter(out));
        // Without this line a pattern that raised nothing would let the test pass.
        ADD_FAILURE() << "taken";
    } catch (const exception_invalid_regex& e) {
        EXPECT_EQ(e.regex(), "(");
        EXPECT_FALSE(e.error().empty());
    }
}

} // namespace fix_query_test
} // namespace fixtest
