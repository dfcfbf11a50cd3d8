// Primitive and string leaves: what each setter stores, and how values move
// between leaves and compiled values of other primitive types.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "rfx/tests/rt_helpers.h"

namespace leaf_test {

using trel::ext_node;
using trel::internalized_object;
using trel::time_point;

// Gives the one description of T used throughout these tests. It is a function-local static, so it
// is made on first use and lives until the program ends, and the nodes created from it cannot
// outlive it.
template <class T>
const trel::type_desc& desc_of()
{
    // Strings have a description template of their own. The branch is chosen at compile time, so
    // the primitive template is not instantiated for a string type.
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring>) {
        static const trel::type_desc_str<T> d;
        return d;
    } else {
        static const trel::type_desc_prim<T> d;
        return d;
    }
}

// The bytes that hold a value of T (the first 10 of a long double).
template <class T>
std::string bytes(const T& v)
{
    // Strings give their characters and not the bytes of the string object, which contain
    // addresses and would differ between two equal strings.
    if constexpr (std::is_same_v<T, std::string>)
        return v;
    else if constexpr (std::is_same_v<T, std::wstring>)
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(wchar_t));
    else {
        // An x87 long double has 10 bytes of value in a slot of 16. The other 6 are padding with
        // no defined contents, so comparing them could fail for equal values.
        const std::size_t n = std::is_same_v<T, long double> ? 10 : sizeof(T);
        return std::string(reinterpret_cast<const char*>(&v), n);
    }
}

// Going through unsigned char keeps bytes from 0x80 up at two digits: 0xE9 gives e9, where a
// signed char would be formatted as a negative number. Hex also makes zero bytes visible in a
// failure message.
std::string to_hex(const std::string& b)
{
    std::string h;
    for (unsigned char c : b)
        h += fmt::format("{:02x}", c);
    return h;
}

// A leaf of T over its own block, filled with 0x54 and initialised.
template <class T>
class leaf {
public:
    // The node is created without a parent and with an empty set, which is enough for a leaf, as
    // it refers to no other type. The handle only takes the address of the block here; the
    // contents are set in the body.
    leaf() : _node(desc_of<T>().create_node(nullptr, trel::type_desc_set())), _handle(_block)
    {
        // The order matters: the fill has to come before init, or it would wipe out the
        // initialised value, and the offset has to be settled before init writes there. The
        // pattern is not zero, so a byte that init does not touch can be recognised.
        std::memset(_block, 0x54, sizeof _block);
        _node->calc_offset(0);
        _node->init(_handle);
    }
    // The handle points into this object's own block. A copy would refer to the block of the
    // original and destroy the same value twice.
    leaf(const leaf&) = delete;
    leaf& operator=(const leaf&) = delete;
    // Ends the value that init made in the block, which for a string may own memory. The node is
    // still alive here, because members are released only after this body has run.
    ~leaf() { _node->destroy(_handle); }

    const ext_node& node() const { return *_node; }
    const internalized_object& handle() const { return _handle; }
    char* data() { return _block; }

    T get() const
    {
        // Starts from a zero value, so that a copy that writes nothing gives a defined result.
        T v{};
        _node->copy_value(_handle, &v);
        return v;
    }
    void put(const T& v) const
    {
        // Narrow strings are written through the node's own setter, the other types through the
        // typed view of the handle. Neither way uses the conversions that the cases are about, so
        // the starting value is stored exactly.
        if constexpr (std::is_same_v<T, std::string>)
            _node->set_string(_handle, v);
        else
            trel::internalized_primitive<T>(_handle).value(v);
    }

private:
    std::unique_ptr<ext_node> _node;
    // The block has to fit the largest leaf, a string of 32 bytes, and to be aligned for a long
    // double, which needs 16.
    alignas(16) char _block[48];
    internalized_object _handle;
};

// Both the result and the expectation are held as bytes, so cases for different types fit into one
// table. Nothing is run until the test calls run.
struct cast_case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
};

// A setter on a fresh leaf of T that first holds start.
template <class T>
cast_case set(const char* name, T start, std::function<void(const ext_node&, const internalized_object&)> act, T expected)
{
    // start and act are captured by value, since the function runs after this helper has returned
    // and its parameters are gone.
    return {name,
            [start, act] {
                leaf<T> l;
                l.put(start);
                act(l.node(), l.handle());
                return bytes(l.get());
            },
            bytes(expected)};
}

// A compiled S copied into a leaf of T that holds start.
template <class T, class S>
cast_case into(const char* name, T start, S compiled, T expected)
{
    return {name,
            [start, compiled] {
                leaf<T> l;
                l.put(start);
                // The captured value is const inside the function, while the reference takes a
                // plain address, hence the local copy.
                S source = compiled;
                // The class from the registry tells the node which type lies at the address. The
                // node chooses the conversion from it at run time, or leaves the leaf alone if it
                // has none.
                l.node().set_primitive_value(l.handle(), trel::obj_ref(trel::cls_reg::get_cls<S>(), &source));
                return bytes(l.get());
            },
            bytes(expected)};
}

// A leaf of T holding v copied out into a compiled S that holds start.
template <class T, class S>
cast_case out(const char* name, T v, S start, S expected)
{
    return {name,
            [v, start] {
                leaf<T> l;
                l.put(v);
                // Holds start before the copy, so a conversion that is not supported shows as an
                // unchanged target.
                S target = start;
                l.node().copy_value(l.handle(), trel::obj_ref(trel::cls_reg::get_cls<S>(), &target));
                return bytes(target);
            },
            bytes(expected)};
}

// cast_primitive_value reading a compiled S into a T holding start.
template <class T, class S>
cast_case cast_in(const char* name, T start, S compiled, T expected)
{
    return {name,
            [start, compiled] {
                T v = start;
                S source = compiled;
                // The same reading conversion without a leaf or node: v is both the starting value
                // and the place of the result.
                trel::cast_primitive_value<T>(v, trel::obj_ref(trel::cls_reg::get_cls<S>(), &source));
                return bytes(v);
            },
            bytes(expected)};
}

// A raw conversion run on a T at a plain address.
template <class T, class R>
cast_case raw(const char* name, T stored, R start, std::function<void(const ext_node&, char*, R&)> act, R expected)
{
    return {name,
            [stored, start, act] {
                // The leaf only supplies the node here. The conversion works on the separate
                // buffer below, which shows that it uses the address it is given and not the
                // leaf's block.
                leaf<T> l;
                alignas(16) char at[16];
                std::memset(at, 0, sizeof at);
                // The value is put in with the primitive store rule and not by a cast pointer, so
                // it has the same form as in a block.
                trel::primitive_rules::store<T>(at, stored);
                R result = start;
                // The result holds start beforehand, so a conversion that does nothing, as for a
                // time point, can be told from one that gives zero.
                act(l.node(), at, result);
                return bytes(result);
            },
            bytes(expected)};
}

template <class T>
cast_case raw_from(const char* name, T start, std::function<void(const ext_node&, char*)> act, T expected)
{
    return {name,
            [start, act] {
                leaf<T> l;
                alignas(16) char at[16];
                std::memset(at, 0, sizeof at);
                trel::primitive_rules::store<T>(at, start);
                act(l.node(), at);
                // Reads the buffer back with the load rule that matches the store above.
                return bytes(trel::primitive_rules::load<T>(at));
            },
            bytes(expected)};
}

time_point ns(std::int64_t n) { return time_point(std::chrono::nanoseconds(n)); }

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
// Beyond the range of every integer type used here, the largest being about 1.8e19 for uint64.
constexpr long double big = 1e30L;

// Each case starts from a value different from the expected one wherever a write is expected, and
// from the expected one where the value has to stay. That separates a conversion that was ignored
// from one that was done.
TEST(Leaves, SettersAndCastsFollowOneSetOfRules)
{
    using uchar = unsigned char;
    using ull = unsigned long long;
    // Keeping the low bits: 300 is 0x12C, whose low byte 0x2C is 44; 70000 less 65536 is 4464;
    // 0xFF80 ends in 0x80, which is -128 as a signed byte. A compiled char of -1 becomes 255,
    // since char is treated as unsigned char. A high byte going into a wide character is
    // sign-extended instead, so 0xE9 gives -23. The integer 2^53+1 has no exact double and rounds
    // to 2^53.
    const std::vector<cast_case> cases = {
        // Text reaches only the character leaves; others keep their value.
        set<int>("text into int", 7, [](auto& n, auto& o) { n.set_string(o, "x"); }, 7),
        set<uchar>("text into uint8", 7, [](auto& n, auto& o) { n.set_string(o, "x"); }, 7),
        set<char>("text into char", 0, [](auto& n, auto& o) { n.set_string(o, "x"); }, 'x'),
        set<char>("empty text into char", 'q', [](auto& n, auto& o) { n.set_string(o, ""); }, '\0'),
        set<wchar_t>("high byte into wchar", 0, [](auto& n, auto& o) { n.set_string(o, "\xE9"); }, wchar_t(-23)),
        // Integers keep their low bits.
        set<uchar>("300 into uint8", 0, [](auto& n, auto& o) { n.set_long(o, "300", 300); }, 44),
        set<unsigned>("-1 into uint32", 0, [](auto& n, auto& o) { n.set_long(o, "-1", -1); }, 4294967295u),
        set<short>("70000 into short", 0, [](auto& n, auto& o) { n.set_long(o, "", 70000); }, short(4464)),
        set<bool>("-1 into bool", false, [](auto& n, auto& o) { n.set_long(o, "", -1); }, true),
        set<double>("long into double", 0, [](auto& n, auto& o) { n.set_long(o, "", 300); }, 300.0),
        set<time_point>("long into time", ns(0), [](auto& n, auto& o) { n.set_long(o, "", 1234); }, ns(1234)),
        // Floating values truncate toward zero; beyond the range the
        // nearest end of it; NaN gives 0, or true for bool.
        set<int>("2.9 into int", 0, [](auto& n, auto& o) { n.set_double(o, "2.9", 2.9L); }, 2),
        set<int>("-2.9 into int", 0, [](auto& n, auto& o) { n.set_double(o, "-2.9", -2.9L); }, -2),
        set<bool>("NaN into bool", false, [](auto& n, auto& o) { n.set_double(o, "", nan_value); }, true),
        set<bool>("0.0 into bool", true, [](auto& n, auto& o) { n.set_double(o, "", 0.0L); }, false),
        set<int>("NaN into int", 5, [](auto& n, auto& o) { n.set_double(o, "", nan_value); }, 0),
        set<int>("1e30 into int", 0, [](auto& n, auto& o) { n.set_double(o, "", big); }, std::numeric_limits<int>::max()),
        set<int>("-1e30 into int", 0, [](auto& n, auto& o) { n.set_double(o, "", -big); }, std::numeric_limits<int>::min()),
        set<unsigned>("-5 into uint32", 9, [](auto& n, auto& o) { n.set_double(o, "", -5.0L); }, 0u),
        set<ull>("1.5e19 into uint64", 0, [](auto& n, auto& o) { n.set_double(o, "", 1.5e19L); }, 15000000000000000000ull),
        set<long long>("inf into int64", 0,
                       [](auto& n, auto& o) { n.set_double(o, "", std::numeric_limits<long double>::infinity()); },
                       std::numeric_limits<long long>::max()),
        set<float>("0.1 into float", 0, [](auto& n, auto& o) { n.set_double(o, "", 0.1L); }, 0.1f),
        set<long double>("long double kept exactly", 0, [](auto& n, auto& o) { n.set_double(o, "", 1.0L / 3); }, 1.0L / 3),
        set<time_point>("2.5 into time", ns(9), [](auto& n, auto& o) { n.set_double(o, "", 2.5L); }, ns(2)),
        set<time_point>("negative into time", ns(9), [](auto& n, auto& o) { n.set_double(o, "", -3.0L); }, ns(0)),
        // Flags, null and unset.
        set<int>("true into int", 0, [](auto& n, auto& o) { n.set_true(o, "true"); }, 1),
        set<double>("true into double", 0, [](auto& n, auto& o) { n.set_bool(o, "", true); }, 1.0),
        set<bool>("false into bool", true, [](auto& n, auto& o) { n.set_false(o, "false"); }, false),
        set<time_point>("flag into time", ns(77), [](auto& n, auto& o) { n.set_true(o, "true"); }, ns(0)),
        set<int>("null into int", 5, [](auto& n, auto& o) { n.set_null(o, "null"); }, 0),
        set<double>("unset double", 2.5, [](auto& n, auto& o) { n.unset(o); }, 0.0),
        // Compiled values into leaves: the same type id copies as it is,
        // other kinds convert, unknown kinds leave the value.
        into<short, double>("compiled 3.7 into short", 0, 3.7, 3),
        into<int, double>("compiled -3.99 into int", 0, -3.99, -3),
        into<int, char>("compiled char -1 into int", 0, char(-1), 255),
        into<uchar, char>("compiled char into uint8 leaf", 0, 'A', 'A'),
        into<long long, long>("compiled long into int64 leaf", 0, -5L, -5LL),
        into<double, unsigned long>("compiled uint64 max into double", 0, 18446744073709551615ul, 18446744073709551616.0),
        into<double, bool>("compiled bool into double", 0, true, 1.0),
        into<int, long double>("compiled long double into int", 7, 2.5L, 7),
        into<int, wchar_t>("compiled wchar into int", 7, L'w', 7),
        into<int, time_point>("compiled time into int", 7, ns(5), 7),
        into<int, std::string>("compiled string into int", 7, std::string("9"), 7),
        into<time_point, time_point>("compiled time into time", ns(0), ns(42), ns(42)),
        into<time_point, long long>("compiled int64 into time", ns(3), 42LL, ns(3)),
        into<long double, long double>("compiled long double into long double", 0, 0.25L, 0.25L),
        into<wchar_t, int>("compiled int into wchar", 0, 66, L'B'),
        // Leaves into compiled values.
        out<int, unsigned char>("300 into compiled uint8", 300, 0, 44),
        out<int, bool>("300 into compiled bool", 300, false, true),
        out<int, bool>("0 into compiled bool", 0, true, false),
        out<double, bool>("NaN into compiled bool", nan_value, false, true),
        out<double, int>("1e30 into compiled int", 1e30, 0, std::numeric_limits<int>::max()),
        out<int, wchar_t>("int into compiled wchar", 300, L'a', L'a'),
        out<int, long double>("int into compiled long double", 300, 1.5L, 1.5L),
        out<long long, long>("int64 leaf into compiled long", -9LL, 0L, -9L),
        out<time_point, long long>("time into compiled int64", ns(5), 1LL, 1LL),
        out<time_point, time_point>("time into compiled time", ns(5), ns(0), ns(5)),
        // The reading form of the casts on its own.
        cast_in<int, double>("cast 3.99 into int", 0, 3.99, 3),
        cast_in<unsigned char, float>("cast -1.5 into uint8", 9, -1.5f, 0),
        cast_in<long double, unsigned long long>("cast uint64 max into long double", 0, 18446744073709551615ull,
                                                 18446744073709551615.0L),
        cast_in<signed char, unsigned short>("cast 0xFF80 into sint8", 0, 0xFF80, -128),
        // Raw conversions; the time point does none of them.
        raw<int, bool>("to_bool of 0", 0, true, [](auto& n, char* p, bool& r) { n.to_bool(p, 4, r); }, false),
        raw<double, bool>("to_bool of NaN", nan_value, false, [](auto& n, char* p, bool& r) { n.to_bool(p, 8, r); }, true),
        raw<long long, double>("to_double of 2^53+1", 9007199254740993LL, 0.0,
                               [](auto& n, char* p, double& r) { n.to_double(p, 8, r); }, 9007199254740992.0),
        raw<time_point, double>("to_double of time", ns(5), 1.5, [](auto& n, char* p, double& r) { n.to_double(p, 8, r); },
                                1.5),
        raw_from<int>("from_double -2.9", 0, [](auto& n, char* p) { n.from_double(p, 4, -2.9); }, -2),
        raw_from<unsigned short>("from_bool true", 0, [](auto& n, char* p) { n.from_bool(p, 2, true); }, 1),
        raw_from<time_point>("from_double into time", ns(8), [](auto& n, char* p) { n.from_double(p, 8, 3.0); }, ns(8)),
    };
    for (const cast_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing bytes is stricter than comparing values: it tells 0.0 from -0.0 and shows the
        // exact bits when a case fails.
        EXPECT_EQ(to_hex(c.run()), to_hex(c.expected));
    }
}

TEST(Leaves, StringLeavesKeepTheTextTheyAreHanded)
{
    struct row {
        const char* name;
        std::function<void(const ext_node&, const internalized_object&)> act;
        std::string narrow;
        std::wstring wide;
    };
    // Wide text is made by widening each char by itself, without decoding. The byte 0xE9 is
    // negative as a signed char and becomes wchar_t(-23).
    const std::vector<row> rows = {
        {"text", [](auto& n, auto& o) { n.set_string(o, "abc"); }, "abc", L"abc"},
        {"number text", [](auto& n, auto& o) { n.set_double(o, "2.50", 2.5L); }, "2.50", L"2.50"},
        {"integer text", [](auto& n, auto& o) { n.set_long(o, "0x10", 16); }, "0x10", L"0x10"},
        {"flag text", [](auto& n, auto& o) { n.set_true(o, "true"); }, "true", L"true"},
        {"null text", [](auto& n, auto& o) { n.set_null(o, "null"); }, "null", L"null"},
        {"unset", [](auto& n, auto& o) { n.unset(o); }, "", L""},
        {"high byte", [](auto& n, auto& o) { n.set_string(o, "a\xE9"); }, "a\xE9", std::wstring{L'a', wchar_t(-23)}},
        // A compiled primitive has no effect on a string.
        {"compiled value",
         [](auto& n, auto& o) {
             // A local is enough, because the reference is used only during the call.
             int v = 5;
             n.set_primitive_value(o, trel::obj_ref(trel::cls_reg::get_cls<int>(), &v));
         },
         "old", L"old"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        leaf<std::string> narrow;
        leaf<std::wstring> wide;
        // Both leaves begin with "old", so an action without effect can be told from unset, which
        // leaves an empty string.
        narrow.node().set_string(narrow.handle(), "old");
        wide.node().set_string(wide.handle(), "old");
        // The same action runs on both leaves through the common node interface, so the narrow and
        // the wide type have to support the same setters.
        r.act(narrow.node(), narrow.handle());
        r.act(wide.node(), wide.handle());
        EXPECT_EQ(narrow.get(), r.narrow);
        EXPECT_EQ(wide.get(), r.wide);
    }
}

// A null handle stands for an object that is not there. Writing through it has to be a silent
// no-op, while output still produces a value, the zero of the leaf's type, so that a reader of the
// output finds every field.
TEST(Leaves, NullHandlesWriteNothingAndShowZero)
{
    leaf<int> l;
    // A default-constructed handle refers to no block.
    const internalized_object null;
    rt_test::recording_format f;
    l.node().set_long(null, "", 5);
    l.node().set_double(null, "", 5);
    l.node().set_true(null, "");
    l.node().unset(null);
    // The null handle is written out, not the leaf's own block, so a 5 showing up here would mean
    // that one of the setters above had stored it somewhere.
    l.node().output(f, null);
    leaf<std::string> s;
    s.node().set_string(null, "x");
    s.node().output(f, null);
    leaf<long double> ld;
    ld.node().output(f, null);
    // One event for each output call, in call order. The type name in it comes from the node, as
    // there is no object to ask.
    EXPECT_EQ(f.events, (std::vector<std::string>{"value(int:0)", "value(string:)", "value(ldouble:0)"}));
}

TEST(Leaves, LongDoubleLeavesNeverWriteTheSlotsLastBytes)
{
    leaf<long double> l;
    // Six bytes of the pattern with which the leaf's constructor filled the block: the part of the
    // 16-byte slot behind the 10 bytes of value.
    const std::string pad(6, '\x54');
    // Checked before any setter runs, so that a write by init is not mistaken for one by a setter.
    EXPECT_EQ(std::string(l.data() + 10, 6), pad);
    l.node().set_double(l.handle(), "", -7.25L);
    long double compiled = 3.5L;
    // The compiled long double has padding of its own. Copying all 16 bytes of it would overwrite
    // the pattern, so this path has to stop after 10 as well.
    l.node().set_primitive_value(l.handle(), trel::obj_ref(trel::cls_reg::get_cls<long double>(), &compiled));
    l.node().unset(l.handle());
    EXPECT_EQ(std::string(l.data() + 10, 6), pad);
    // unset leaves 0.0, whose ten bytes are all zero. This also shows that the value bytes were
    // written while the bytes behind them were not.
    EXPECT_EQ(std::string(l.data(), 10), std::string(10, '\0'));

    trel::internalized_primitive<long double> view{internalized_object(l.data())};
    // The size is that of the slot, 16, though only 10 bytes are written. It serves for placing
    // values, not for telling how many bytes hold one.
    EXPECT_EQ(view.size(), 16u);
    // Only the size is asked for, so it does not matter that the block holds a long double and not
    // a wide character.
    EXPECT_EQ(trel::internalized_primitive<wchar_t>(internalized_object(l.data())).size(), 4u);
}

} // namespace leaf_test
