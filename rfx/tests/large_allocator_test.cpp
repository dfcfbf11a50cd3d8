// Arrays on either side of the size from which they are mapped with huge
// pages: made zeroed (as value-initialised), usable to the last element,
// grown across the threshold with their contents, and given back.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "rfx/containers/large_allocator.h"

namespace rfx_large_allocator_test {

using words = std::vector<std::uint64_t, trel::large_allocator<std::uint64_t>>;

TEST(large_allocator, arrays_below_and_above_the_huge_size_hold_their_elements)
{
    constexpr std::size_t per_huge = trel::large_memory::huge_from / sizeof(std::uint64_t);
    for (const std::size_t n : {std::size_t(1), std::size_t(1000), per_huge - 1, per_huge, per_huge + 1, 3 * per_huge}) {
        SCOPED_TRACE(n);
        words w(n);
        EXPECT_EQ(w.front(), 0u);
        EXPECT_EQ(w.back(), 0u);
        for (std::size_t i = 0; i < n; ++i)
            w[i] = i * 7 + 1;
        // Grown past the threshold (or further), the elements move along.
        w.resize(n + per_huge);
        bool same = true;
        for (std::size_t i = 0; i < n; ++i)
            same = same && w[i] == i * 7 + 1;
        EXPECT_TRUE(same);
        EXPECT_EQ(w.back(), 0u);
    }
}

// An array of as many elements as a huge page holds is mapped whatever the
// element's size, though it falls short of the page by less than an element:
// the blocks of a pool are made that size.
TEST(large_allocator, as_many_elements_as_a_huge_page_holds_are_mapped)
{
    struct case_of {
        const char* name;
        bool (*mapped)(std::size_t);
        std::size_t size;
    };
    const case_of cases[] = {
        {"8 bytes", &trel::large_allocator<std::uint64_t>::mapped, 8},
        {"48 bytes", &trel::large_allocator<std::array<char, 48>>::mapped, 48},
        {"64 bytes", &trel::large_allocator<std::array<char, 64>>::mapped, 64},
    };
    for (const case_of& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t fill = trel::large_memory::huge_from / c.size;
        EXPECT_EQ(c.mapped(fill * c.size), trel::large_memory::maps_arrays);
        EXPECT_EQ(c.mapped((fill + 1) * c.size), trel::large_memory::maps_arrays);
        EXPECT_FALSE(c.mapped((fill - 1) * c.size));
    }
}

// The mapping itself, which the sanitizer builds' arrays do not use.
TEST(large_allocator, a_mapping_is_zeroed_and_writable_to_its_end)
{
    const std::size_t bytes = trel::large_memory::mapped_size(trel::large_memory::huge_from + 1);
    EXPECT_EQ(bytes, 2 * trel::large_memory::huge_from);
    auto* p = static_cast<unsigned char*>(trel::large_memory::map(bytes));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    p[0] = 1;
    p[bytes - 1] = 2;
    EXPECT_EQ(p[0] + p[bytes - 1], 3);
    trel::large_memory::unmap(p, bytes);
}

} // namespace rfx_large_allocator_test
