// Option values print, compare and copy by their own rules; sets merge
// options key by key; items replace their options all at once or not at
// all; new field indices get one default set.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/DBItemBase.h"
#include "catalogue/index_options.h"
#include "catalogue/option.h"
#include "catalogue/option_value.h"

namespace {

using namespace trel;

// Takes option values from a single value up to the item that holds a set of them. val and
// unset_value build the heap-owned values the tables use, and contents flattens a set into
// key=text strings, so an expected set is a plain vector in key order. The tests climb in layers:
// printing, equality and cloning of values, then merging and copying of sets, then replacing and
// merging on an item, where failing_value makes a copy fail at a chosen point. The last test pins
// the ready-made index options, which depend on the merging and equality rules checked before it.
template <class T>
std::unique_ptr<option_value> val(T v)
{
    return std::make_unique<option_value_<T>>(v);
}

std::unique_ptr<option_value> unset_value() { return std::make_unique<option_value_unset>(); }

// key=str() of each option, in the set's order.
std::vector<std::string> contents(const option_set& set)
{
    std::vector<std::string> out;
    for (const auto& [key, opt] : set) {
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns one.
        EXPECT_EQ(key, opt.key()) << "an entry filed under another key than its option's";
        // value() is dereferenced unchecked. That holds for entries of a set, because add refuses
        // an option without a value.
        out.push_back(key + "=" + opt.value()->str());
    }
    return out;
}

TEST(option_value, str_prints_each_type_its_way)
{
    // An array builds these move-only pairs in place; a vector would have to copy them out of an
    // initializer list. Character types print as numbers, and 0xFF gives -1 where plain char is
    // signed. Floating values carry six decimals, so -0.0000004 rounds to zero but keeps its sign.
    // The smallest 64-bit number is written as a subtraction because its digits alone do not fit a
    // long literal.
    const std::pair<std::unique_ptr<option_value>, std::string> cases[] = {
        {val(true), "true"},
        {val(false), "false"},
        {val('A'), "65"},
        {val(static_cast<char>(0xFF)), "-1"},
        {val(static_cast<signed char>(-1)), "-1"},
        {val(static_cast<unsigned char>(0xFF)), "255"},
        {val(static_cast<wchar_t>(0x263A)), "9786"},
        {val(static_cast<short>(-32768)), "-32768"},
        {val(static_cast<unsigned short>(65535)), "65535"},
        {val(-7), "-7"},
        {val(4294967295u), "4294967295"},
        {val(-9223372036854775807L - 1), "-9223372036854775808"},
        {val(18446744073709551615UL), "18446744073709551615"},
        {val(0.5f), "0.500000"},
        {val(1000.0), "1000.000000"},
        {val(-0.0000004), "-0.000000"},
        {val(std::string("as it is ")), "as it is "},
        {val(obj_id(0x1a)), "26"},
        {unset_value(), "<unset>"},
        {std::make_unique<option_value>(), ""},
    };
    for (const auto& [v, expected] : cases)
        EXPECT_EQ(v->str(), expected) << typeid(*v).name();
}

TEST(option_value, equals_needs_the_same_class_and_an_equal_value)
{
    // NaN is unequal to itself under ==, so two values holding it must differ, while 0.0 and -0.0
    // must be equal although their bits are not.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const option_value plain;
    struct equals_case {
        const char* name;
        std::unique_ptr<option_value> a, b;
        bool expected;
    };
    // The class decides before the value: 1000 as a number and as text print alike, and 5 and 5L
    // are the same number, yet neither pair is equal. The texts with an embedded zero byte are
    // built with an explicit length; from the bare literal they would end after "a" and match the
    // prefix case.
    equals_case cases[] = {
        {"int32 5, int32 5", val(5), val(5), true},
        {"int32 5, int32 6", val(5), val(6), false},
        {"int32 5, int64 5", val(5), val(5L), false},
        {"int32 1000, text 1000", val(1000), val(std::string("1000")), false},
        {"uint8 1, bool true", val(static_cast<unsigned char>(1)), val(true), false},
        {"text, same text", val(std::string("a\0b", 3)), val(std::string("a\0b", 3)), true},
        {"text, its prefix", val(std::string("a\0b", 3)), val(std::string("a")), false},
        {"nan, nan", val(nan), val(nan), false},
        {"0.0, -0.0", val(0.0), val(-0.0), true},
        {"unset, unset", unset_value(), unset_value(), true},
        {"int32, unset", val(0), unset_value(), false},
        {"unset, int32", unset_value(), val(0), false},
        {"object ids", val(obj_id(9)), val(obj_id(9)), true},
    };
    for (const equals_case& c : cases)
        EXPECT_EQ(c.a->equals(*c.b), c.expected) << c.name;
    // A plain value equals nothing, itself included.
    EXPECT_FALSE(plain.equals(plain));
    // Asked in both directions, since equals is dispatched on the left operand and each order runs
    // another class's version.
    EXPECT_FALSE(plain.equals(option::unset));
    EXPECT_FALSE(option::unset.equals(plain));
    EXPECT_TRUE(option::unset.equals(option::unset));
}

TEST(option_value, clones_are_new_equal_values)
{
    // A plain value has no copy to give and returns null, so a caller of clone must be ready for
    // that.
    EXPECT_EQ(option_value().clone(), nullptr);
    for (const auto& v : {val(3), val(std::string("x")), val(obj_id(4)), unset_value(), val(2.5f)}) {
        const std::unique_ptr<option_value> c = v->clone();
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c.get(), v.get());
        // The exact class has to survive the copy: a clone cut down to a base class would no
        // longer equal its source.
        EXPECT_EQ(typeid(*c), typeid(*v));
        EXPECT_TRUE(c->equals(*v));
    }
}

// Holds functions that make values, not the values themselves: the vectors are filled from
// initializer lists, which copy, and a unique_ptr cannot be copied.
struct add_case {
    const char* name;
    std::vector<std::pair<std::string, std::function<std::unique_ptr<option_value>()>>> start;
    std::string key;
    std::function<std::unique_ptr<option_value>()> value;
    std::vector<std::string> expected;
};

TEST(option_set, add_merges_one_option_by_its_key)
{
    const auto i1000 = [] { return val(1000); };
    const auto i500 = [] { return val(500); };
    const auto text = [] { return val(std::string("big")); };
    const add_case cases[] = {
        {"new key", {}, "cache_size", i1000, {"cache_size=1000"}},
        {"same type replaces", {{"cache_size", i1000}}, "cache_size", i500, {"cache_size=500"}},
        {"another type replaces", {{"cache_size", i1000}}, "cache_size", text, {"cache_size=big"}},
        {"unset removes a present key", {{"a", i1000}, {"cache_size", i1000}}, "cache_size", unset_value,
         {"a=1000"}},
        {"unset is stored for an absent key", {{"a", i1000}}, "b", unset_value, {"a=1000", "b=<unset>"}},
        {"unset replaced by a value", {{"b", unset_value}}, "b", i500, {"b=500"}},
        {"unset removes an unset", {{"b", unset_value}}, "b", unset_value, {}},
        {"keys are case-sensitive", {{"Key", i1000}}, "key", i500, {"Key=1000", "key=500"}},
        {"the empty key is a key", {}, "", i500, {"=500"}},
    };
    for (const add_case& c : cases) {
        SCOPED_TRACE(c.name);
        option_set set;
        // The starting set is built with add as well, so its rules apply here too. In "unset
        // removes an unset", the first add finds no "b" and stores the unset; the second finds it
        // present and removes it, leaving the set empty. Adding an unset twice is therefore not
        // the same as adding it once.
        for (const auto& [key, make] : c.start)
            set.add(option(key, make()));
        const option opt(c.key, c.value());
        set.add(opt);
        EXPECT_EQ(contents(set), c.expected);
        // The set holds copies: the option added is its caller's.
        if (const option* held = set.find(c.key)) {
            // Compares addresses, not contents. The lookup is guarded because find gives null when
            // the add has just removed the key.
            EXPECT_NE(held->value(), opt.value());
        }
    }
}

TEST(option_set, an_option_without_a_value_is_refused)
{
    option_set set;
    set.add(option("kept", 1));
    EXPECT_THROW(set.add(option()), std::invalid_argument);
    EXPECT_THROW(set.add(option("k", std::make_unique<option_value>())), std::invalid_argument);
    // A refused add leaves the entries already held as they were.
    EXPECT_EQ(contents(set), (std::vector<std::string>{"kept=1"}));
}

TEST(option_set, copies_keep_every_entry_and_share_no_value)
{
    option_set set;
    set.add(option("b", unset_value()));
    set.add(option("a", 2));
    set.add(option("c", std::string("three")));
    option_set copy(set);
    EXPECT_TRUE(copy == set);
    EXPECT_EQ(contents(copy), (std::vector<std::string>{"a=2", "b=<unset>", "c=three"}));
    EXPECT_NE(copy.find("a")->value(), set.find("a")->value());
    option_set assigned;
    // Makes the target non-empty, so that equality after the assignment shows the old entries were
    // replaced and not merged.
    assigned.add(option("z", 0));
    assigned = set;
    EXPECT_TRUE(assigned == set);
    copy.erase("a");
    EXPECT_EQ(contents(set), (std::vector<std::string>{"a=2", "b=<unset>", "c=three"}));
}

// Copies itself the first `copies` times, then fails as an exhausted
// allocation would.
class failing_value : public option_value_<int> {
public:
    // The counter is shared with the clones, so it limits the copies of the whole family and not
    // those of one object.
    failing_value(int v, std::shared_ptr<int> copies) : option_value_<int>(v), _copies(std::move(copies)) {}
    std::unique_ptr<option_value> clone() const override
    {
        // The old count is tested and then lowered: starting from 1, the first clone reads 1 and
        // succeeds, the second reads 0 and throws.
        if ((*_copies)-- <= 0)
            throw std::bad_alloc();
        return std::make_unique<failing_value>(value, _copies);
    }
    std::string str() const override { return "failing " + option_value_<int>::str(); }

private:
    std::shared_ptr<int> _copies;
};

TEST(db_item, assign_options_is_all_or_nothing_and_add_options_merges)
{
    DBItemBase item;
    option_set first;
    first.add(option("cache_size", 1000));
    first.add(option("x", 9));
    item.assign_options(first);
    EXPECT_EQ(contents(item.options()), (std::vector<std::string>{"cache_size=1000", "x=9"}));

    // Replacing copies the whole set first: a failure changes nothing.
    auto copies = std::make_shared<int>(1);
    option_set bad;
    bad.add(option("a", 1));
    // Storing the value takes the one permitted copy and brings the counter to 0, so the next
    // attempt to copy "b" throws.
    bad.add(option("b", std::make_unique<failing_value>(2, copies)));
    bad.add(option("c", 3));
    EXPECT_THROW(item.assign_options(bad), std::bad_alloc);
    EXPECT_EQ(contents(item.options()), (std::vector<std::string>{"cache_size=1000", "x=9"}));

    // Merging goes key by key: what was merged before a failure stays.
    EXPECT_THROW(item.add_options(bad), std::bad_alloc);
    // "a" comes before "b" and was merged; "c" comes after it and was never reached.
    EXPECT_EQ(contents(item.options()), (std::vector<std::string>{"a=1", "cache_size=1000", "x=9"}));

    // One change for each merge rule: "x" is present, so its unset removes it; "cache_size"
    // changes from number to text; "new" is absent, so its unset is stored.
    option_set change;
    change.add(option("x", unset_value()));
    change.add(option("cache_size", std::string("large")));
    change.add(option("new", unset_value()));
    item.add_options(change);
    EXPECT_EQ(contents(item.options()),
              (std::vector<std::string>{"a=1", "cache_size=large", "new=<unset>"}));

    // An empty set merges to no change, whereas assigning one clears the item.
    item.add_options(option_set());
    EXPECT_EQ(item.options().size(), 3u);
    item.assign_options(option_set());
    EXPECT_TRUE(item.options().empty());
}

TEST(index_options, named_values_and_the_default_set)
{
    // Both update_order options share one key, so adding the second to a set replaces the first.
    // The default_ options share their keys with the plain ones in the same way.
    const std::pair<option, std::string> named[] = {
        {index_options::update_after_commit, "update_order=1"},
        {index_options::update_within_commit, "update_order=2"},
        {index_options::update_buffer_limit, "update_buffer_limit=1000"},
        {index_options::cache_size, "cache_size=1000"},
        {index_options::default_update_buffer_limit, "update_buffer_limit=1000"},
        {index_options::default_cache_size, "cache_size=1000"},
    };
    for (const auto& [opt, expected] : named) {
        EXPECT_EQ(opt.key() + "=" + opt.value()->str(), expected);
        // The stored type matters as much as the number, since equality needs the same class: 1000
        // held as a long would not match.
        EXPECT_EQ(typeid(*opt.value()), typeid(option_value_<int>));
    }

    option_set first = index_options::default_field_index_options();
    EXPECT_EQ(contents(first),
              (std::vector<std::string>{"cache_size=1000", "update_buffer_limit=1000", "update_order=2"}));
    EXPECT_TRUE(first.find("cache_size")->value()->equals(option_value_<int>(1000)));
    EXPECT_FALSE(first.find("cache_size")->value()->equals(option_value_<long>(1000)));
    // Each caller gets a set of its own.
    first.erase("cache_size");
    EXPECT_EQ(index_options::default_field_index_options().size(), 3u);
}

} // namespace
