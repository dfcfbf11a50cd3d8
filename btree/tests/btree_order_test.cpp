// The orders the stored files depend on: keys by their type (char signed,
// NaN after every number, string keys by signed bytes over 16 places), then
// the object id as an unsigned number.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "btree/tests/btree_test_support.h"
#include "testing/temp_dir.h"

namespace trel::btree_test {
namespace {

TEST(BtreeOrder, StringKeys) {
    struct row {
        std::string a, b;
        int order; // compare(a, b)
    };
    const std::string sixteen = "abcdefghijklmnop";
    const row rows[] = {
        {"abc", "abd", -1},
        {"abc", "abc", 0},
        {"", "", 0},
        {"", "a", -1},
        {"ab", "abc", -1},                      // the NUL of the shorter sorts before 'c'
        {"ab", std::string("ab\x80", 3), 1},    // ...but after a byte of 0x80 or more
        {std::string("\xff", 1), "a", -1},      // bytes 0x80-0xff are negative
        {std::string("\xff", 1), "", -1},
        {sixteen, sixteen + "q", 0},            // only 16 places count
        {sixteen + "zz", sixteen + "aa", 0},
        {sixteen.substr(0, 15), sixteen, -1},
        {std::string("a\0b", 3), std::string("a\0c", 3), 0}, // a NUL ends the key
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.a + " / " + r.b);
        str_key a(r.a), b(r.b);
        EXPECT_EQ(str_key::compare(a, b), r.order);
        EXPECT_EQ(str_key::compare(b, a), -r.order);
        EXPECT_EQ(cmpk<str_key>{}(a, b), r.order < 0);
    }
    EXPECT_EQ(str_key(sixteen + "xyz").str(), sixteen);
    EXPECT_EQ(str_key(std::string("ab")).str(), "ab");
}

TEST(BtreeOrder, NumberKeysAndIds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    cmpk<double> d;
    EXPECT_TRUE(d(-1.0, 2.0));
    EXPECT_TRUE(d(std::numeric_limits<double>::infinity(), nan));
    EXPECT_FALSE(d(nan, 1.0));
    EXPECT_FALSE(d(nan, nan));
    EXPECT_FALSE(d(-0.0, 0.0));
    EXPECT_FALSE(d(0.0, -0.0));
    EXPECT_TRUE(cmpk<char>{}(static_cast<char>(200), 0)); // char keys are signed
    EXPECT_TRUE(cmpk<obj_id>{}(obj_id(1), obj_id(~0ull)));
    cmpkv<int> kv;
    EXPECT_TRUE(kv({1, obj_id(9)}, {2, obj_id(1)}));
    EXPECT_TRUE(kv({1, obj_id(1)}, {1, obj_id(0x8000000000000000ull)}));
    EXPECT_FALSE(kv({1, obj_id(3)}, {1, obj_id(3)}));
}

TEST(BtreeOrder, NanKeysAreFoundAndErased) {
    trel::testkit::temp_dir tmp;
    unbuffered_file f(filepath(tmp / "d.fix"));
    double_tree t(f, 1000, {}, {}, [] {});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < 1000; ++i)
        t.insert({i % 3 == 0 ? nan : double(i), obj_id(static_cast<std::uint64_t>(i))});
    EXPECT_EQ(check_structure(t), "");
    EXPECT_TRUE(std::isnan(t.upper_bound(998.0)->first));
    for (int i = 0; i < 1000; i += 3)
        ASSERT_TRUE(t.erase({nan, obj_id(static_cast<std::uint64_t>(i))})) << i;
    EXPECT_EQ(t.upper_bound(998.0), t.end());
    EXPECT_EQ(t.size(), 666u);
}

} // namespace
} // namespace trel::btree_test
