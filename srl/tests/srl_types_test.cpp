// What the reflection core needs of serialization: serializer ids, the
// in-place string view and the base of the serialization failures.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <unordered_map>

#include "srl/exception_kmv_srl_base.h"
#include "rfx/runtime/internalized_string.h"
#include "rfx/srl_id.h"

namespace {

// An id of zeros except for one byte, used to show how a single position affects comparison and
// hash.
trel::srl_id with_byte(std::size_t at, std::uint8_t value)
{
    std::array<std::uint8_t, 32> b{};
    b[at] = value;
    return trel::srl_id(b);
}

TEST(srl_id, empty_id_text_and_hash)
{
    const trel::srl_id empty;
    EXPECT_EQ(static_cast<std::string>(empty), std::string(64, '0'));
    EXPECT_EQ(empty.hash(), 15699857u);
    EXPECT_EQ(empty, trel::srl_id());
}

TEST(srl_id, bytes_print_in_order_and_compare_one_by_one)
{
    std::array<std::uint8_t, 32> b{};
    // Gives 1, 9, 17 and so on up to 31 * 8 + 1 = 249. All values differ and fit a byte, so any
    // change of order shows in the text.
    for (std::size_t i = 0; i < 32; ++i)
        b[i] = static_cast<std::uint8_t>(i * 8 + 1);
    const trel::srl_id id(b);
    EXPECT_EQ(fmt::format("{}", id), "0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9");

    EXPECT_EQ(with_byte(31, 1), with_byte(31, 1));
    EXPECT_FALSE(with_byte(31, 1) == with_byte(31, 2));
    // The same value at different positions: equality must depend on where a byte stands.
    EXPECT_FALSE(with_byte(0, 1) == with_byte(1, 1));

    // Little-endian words: byte 0 is the low byte of the first word.
    EXPECT_EQ(with_byte(0, 1).hash(), 15699857u + 29791u);
    // Byte 31 is the high byte of the fourth word, hence 1 << 56. This word is added unscaled,
    // while the first is multiplied by 29791.
    EXPECT_EQ(with_byte(31, 1).hash(), 15699857u + (std::uint64_t(1) << 56));

    std::unordered_map<trel::srl_id, int, trel::srl_id::hash_t> m{{with_byte(3, 9), 1}, {trel::srl_id(), 2}};
    EXPECT_EQ(m.at(with_byte(3, 9)), 1);
    EXPECT_EQ(m.at(trel::srl_id()), 2);
}

TEST(internalized_string, constructs_clears_and_destroys_in_place)
{
    // Raw storage with the string's size and alignment. No destructor runs for it, so init() has
    // to construct the string before use and destroy() has to end it.
    alignas(std::string) char buffer[sizeof(std::string)];
    trel::internalized_string<std::string> s{trel::internalized_object(buffer)};
    EXPECT_FALSE(s.isnull());
    s.init();
    EXPECT_TRUE(s.value().empty());
    s.value().assign(200, 'q'); // on the heap: destroy must free it
    // clear() must empty the string but keep its memory for the next value.
    const auto capacity = s.value().capacity();
    s.clear();
    EXPECT_TRUE(s.value().empty());
    EXPECT_EQ(s.value().capacity(), capacity);
    s.value().assign(300, 'r');
    s.destroy();

    alignas(std::wstring) char wide[sizeof(std::wstring)];
    trel::internalized_string<std::wstring> w{trel::internalized_object(wide)};
    w.init();
    w.value() = std::wstring(100, L'w');
    EXPECT_EQ(w.value().size(), 100u);
    w.destroy();
}

TEST(exception_kmv_srl_base, belongs_to_the_reflection_family)
{
    // Catching by the base proves the derivation; an unrelated type would escape and fail the
    // test.
    try {
        throw trel::exception_kmv_srl_base("read failed");
    } catch (const trel::exception_kmv_base& e) {
        EXPECT_STREQ(e.what(), "read failed");
    }
}

} // namespace
