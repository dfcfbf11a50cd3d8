// Keys of the field-index sets: query values and literal set elements
// converted to each key type, and the order of string keys.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "index/FIxKeyCast.h"
#include "index/tests/fix_test_support.h"

namespace fixtest {
namespace fix_keys_test {

using namespace trel;

// A key as text for the table; "refused" for exception_select_incompatible_type.
template <class K>
std::string shown(const std::function<K()>& convert)
{
    // The conversion runs inside the try, which is why callers pass it as a callable instead of a
    // finished key. Only an incompatible type becomes text; another exception passes through and
    // fails the test.
    try {
        K k = convert();
        std::ostringstream os;
        // The branches are chosen at compile time, since str() is called on the string key alone.
        // Character keys are printed as numbers: a char holding 'a' shows as 97, where plain
        // streaming would write the letter. A bool falls to the last branch and shows as 0 or 1.
        if constexpr (std::is_same_v<K, fix_string_key>)
            os << '"' << k.str() << '"';
        else if constexpr (std::is_same_v<K, obj_id>)
            os << k;
        else if constexpr (std::is_same_v<K, char> || std::is_same_v<K, signed char> ||
                           std::is_same_v<K, unsigned char> || std::is_same_v<K, wchar_t>)
            os << static_cast<long>(k);
        else
            os << k;
        return os.str();
    } catch (const exception_select_incompatible_type&) {
        return "refused";
    }
}

// Takes the path of a query value: it is wrapped by ref_of and cast gets only the key type spelled
// out. The value is a by-value parameter, so it outlives the conversion, which shown runs before
// returning.
template <class K, class V>
std::string query(V v)
{
    return shown<K>([&] { return cast<K>(ref_of(v)); });
}

// Takes the path of a literal set element, where the source type is part of the functor's type. S
// is deduced from the argument, so rows write std::string("12"); a bare "12" would select a
// conversion from const char*.
template <class K, class S>
std::string element(S v)
{
    return shown<K>([&] { return cast_to<K, S>()(v); });
}

// The text in got is computed while the table is being built, so all conversions of a table have
// run before its first row is compared.
struct row {
    const char* what;
    std::string got;
    const char* expected;
};

// Integers wrap to the width of the key: 300 to unsigned char gives 300 - 256 = 44, and 65537 to
// short gives 65537 - 65536 = 1. Floating values drop their fraction towards zero and stop at the
// limits of an integer key. Text is read as a number with blanks allowed around it, so "1e3" gives
// 1000, but "12abc" is refused as a whole.
TEST(FIxKeyCast, QueryValuesToKeys)
{
    // Four letters longer than a string key holds: the row below expects the first sixteen, a to
    // p.
    const std::string twenty = "abcdefghijklmnopqrst";
    const row rows[] = {
        {"uint8 200 to char", query<char>((unsigned char)200), "-56"},
        {"uint8 200 to int", query<int>((unsigned char)200), "-56"},
        {"sint32 300 to unsigned char", query<unsigned char>(300), "44"},
        {"uint64 65537 to short", query<short>(65537UL), "1"},
        {"double 3.9 to int", query<int>(3.9), "3"},
        {"double -3.9 to int", query<int>(-3.9), "-3"},
        {"double 0.5 to bool", query<bool>(0.5), "1"},
        {"double 1e30 to int saturates", query<int>(1e30), "2147483647"},
        {"double -1.5 to unsigned saturates", query<unsigned>(-1.5), "0"},
        {"NaN to long", query<long>(std::nan("")), "0"},
        {"ldouble 1e300 to float", query<float>(1e300L), "inf"},
        {"sint64 to double", query<double>(9007199254740993L), "9.0072e+15"},
        {"text blank 42 to int", query<int>(std::string(" 42")), "42"},
        {"text 42 blanks to long", query<long>(std::string("42  ")), "42"},
        {"text 3.9 to int", query<int>(std::string("3.9")), "3"},
        {"text of letters to int", query<int>(std::string("abc")), "refused"},
        {"text 12abc to int", query<int>(std::string("12abc")), "refused"},
        {"empty text to double", query<double>(std::string("")), "refused"},
        {"text 300 to short", query<short>(std::string("300")), "300"},
        {"text 1e3 to unsigned", query<unsigned>(std::string("1e3")), "1000"},
        {"text 0 to bool", query<bool>(std::string("0")), "0"},
        {"text 7 to bool", query<bool>(std::string("7")), "1"},
        {"text one letter to char", query<char>(std::string(" a ")), "97"},
        {"text two letters to char", query<char>(std::string("ab")), "refused"},
        {"text one letter to wchar", query<wchar_t>(std::string("a")), "refused"},
        {"wchar 66 to wchar", query<wchar_t>(L'B'), "66"},
        {"text to string key", query<fix_string_key>(std::string("abc")), "\"abc\""},
        {"long text to string key", query<fix_string_key>(twenty), "\"abcdefghijklmnop\""},
        {"sint32 to string key", query<fix_string_key>(5), "refused"},
        {"text to object id", query<obj_id>(std::string("00000000000000ff")), "refused"},
        {"object id to object id", query<obj_id>(obj_id(255)), "00000000000000ff"},
        {"object id to int", query<int>(obj_id(255)), "refused"},
        {"wide text to int", query<int>(std::wstring(L"5")), "refused"},
        {"wide text to string key", query<fix_string_key>(std::wstring(L"5")), "refused"},
        {"class of an application to int", query<int>(target{}), "refused"},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.got, r.expected) << r.what;
    // An empty reference holds no value to convert and is refused as well. It is tested directly
    // because query wraps an actual value.
    EXPECT_THROW(cast<int>(obj_ref()), exception_select_incompatible_type);
}

// Elements follow rules of their own for object ids: hexadecimal text becomes an id, with or
// without 0x, while the same kind of text as a query value is refused above. A plain number is not
// taken as an id in either direction.
TEST(FIxKeyCast, SetElementsToKeys)
{
    const row rows[] = {
        {"double 2.7 to int", element<int>(2.7), "2"},
        {"int to bool", element<bool>(-3), "1"},
        {"text 12 to int", element<int>(std::string("12")), "12"},
        {"text abc to int", element<int>(std::string("abc")), "refused"},
        {"text to wchar", element<wchar_t>(std::string("1")), "refused"},
        {"int to wchar", element<wchar_t>(65), "65"},
        {"text to string key", element<fix_string_key>(std::string("x")), "\"x\""},
        {"double to string key", element<fix_string_key>(1.0), "refused"},
        {"id to string key", element<fix_string_key>(obj_id(1)), "refused"},
        {"hex text to id", element<obj_id>(std::string("ff")), "00000000000000ff"},
        {"0x text to id", element<obj_id>(std::string("0xff")), "00000000000000ff"},
        {"id to id", element<obj_id>(obj_id(7)), "0000000000000007"},
        {"int to id", element<obj_id>(7), "refused"},
        {"id to int", element<int>(obj_id(7)), "refused"},
        {"wide text to int", element<int>(std::wstring(L"7")), "refused"},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.got, r.expected) << r.what;
}

// Bytes compare as signed values: 0x80 to 0xff sort before the NUL that
// ends a shorter text, so a longer text can sort first.
TEST(FIxString, OrderOfKeys)
{
    // The texts are std::string so that a row can give a length: std::string("ab\0c", 4) keeps the
    // byte after the NUL, which a plain literal would lose.
    struct order_row {
        std::string a;
        std::string b;
        int expected;
    };
    // For "ab" against "ab\x80" the third bytes are 0 and -128, so the shorter text is the greater
    // one. Bytes after the sixteenth do not count, so the texts ending in X and Y are equal, and
    // neither do bytes after a NUL.
    const order_row rows[] = {
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {"ab", std::string("ab\x80", 3), 1},
        {std::string("\xff"), std::string("\x01"), -1},
        {std::string("\x7f"), std::string("\x80"), 1},
        {"", "a", -1},
        {"", std::string("\xc3\xa9"), 1},
        {"0123456789abcdefX", "0123456789abcdefY", 0},
        {"0123456789abcdef", "0123456789abcdefZZ", 0},
        {std::string("ab\0c", 4), "ab", 0},
        {"same", "same", 0},
    };
    for (const order_row& r : rows) {
        const fix_string_key a(r.a), b(r.b);
        // The result is compared exactly with -1, 0 or 1, not just by its sign. The swapped call
        // must give the negated value, as an ordered tree needs both directions to agree.
        EXPECT_EQ(fix_string_key::compare(a, b), r.expected) << r.a << " / " << r.b;
        EXPECT_EQ(fix_string_key::compare(b, a), -r.expected) << r.b << " / " << r.a;
        // The comparator must be true only for a strictly smaller key; equal keys give false, as a
        // strict ordering requires.
        EXPECT_EQ(cmpk<fix_string_key>()(a, b), r.expected < 0);
    }
    EXPECT_EQ(fix_string_key("abcdefghijklmnopqrst").str(), "abcdefghijklmnop");
    EXPECT_EQ(fix_string_key("abc").str(), "abc");
}

} // namespace fix_keys_test
} // namespace fixtest
