/*
 * Runs three MurmurHash3 variants against known results. One function-pointer type, taking key,
 * length, seed and output buffer, lets the same code drive the 4-byte and the 16-byte variants.
 * The first test condenses many keys into a single word per variant, the next two compare short
 * keys with fixed values, and the last checks which bytes of memory the result depends on.
 */
#include "platform/murmurhash3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using hash_fn = void (*)(const void*, int, std::uint32_t, void*);

// The algorithm's own verification procedure: hash the keys {}, {0}, {0,1},
// ..., {0..254} with seed 256 - length, then hash the concatenation of those
// results with seed 0 and take the first four bytes as a little-endian word.
std::uint32_t verification_value(hash_fn hash, int hash_bytes) {
    std::vector<unsigned char> key(256);
    // Result i occupies hash_bytes bytes from offset i * hash_bytes, without gaps, because the
    // final call hashes the buffer as one key: 1024 bytes for a 4-byte hash, 4096 for a 16-byte
    // one.
    std::vector<unsigned char> hashes(static_cast<std::size_t>(hash_bytes) * 256);
    for (int i = 0; i < 256; ++i) {
        key[i] = static_cast<unsigned char>(i);
        // The seed falls as the length grows: 256 for the empty key, 1 for the 255-byte key.
        hash(key.data(), i, 256 - i, &hashes[static_cast<std::size_t>(i) * hash_bytes]);
    }
    // Sixteen bytes hold the widest result; a 4-byte hash fills just the first four, which are the
    // ones read below.
    unsigned char final_hash[16] = {};
    hash(hashes.data(), hash_bytes * 256, 0, final_hash);
    return std::uint32_t(final_hash[0]) | (std::uint32_t(final_hash[1]) << 8) |
           (std::uint32_t(final_hash[2]) << 16) | (std::uint32_t(final_hash[3]) << 24);
}

TEST(MurmurHash3, PublishedVerificationValues) {
    EXPECT_EQ(verification_value(trel::MurmurHash3_x86_32, 4), 0xB0F57EE3u);
    EXPECT_EQ(verification_value(trel::MurmurHash3_x86_128, 16), 0xB3ECE62Au);
    EXPECT_EQ(verification_value(trel::MurmurHash3_x64_128, 16), 0x6384BA69u);
}

std::uint32_t x86_32(const std::string& key, std::uint32_t seed) {
    std::uint32_t h;
    trel::MurmurHash3_x86_32(key.data(), static_cast<int>(key.size()), seed, &h);
    return h;
}

TEST(MurmurHash3, X86_32SmallKeys) {
    struct key_case {
        std::string key;
        std::uint32_t seed;
        std::uint32_t hash;
    };
    // The zero key needs the count constructor, since a literal of NUL characters would convert to
    // an empty string. The keys "a" to "aaaa" give tails of one to three bytes and then one whole
    // 4-byte block.
    const key_case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xffffffff, 0x81F16F39},
        {std::string(4, '\0'), 0, 0x2362F9DE},
        {"a", 0x9747b28c, 0x7FA09EA6},
        {"aa", 0x9747b28c, 0x5D211726},
        {"aaa", 0x9747b28c, 0x283E0130},
        {"aaaa", 0x9747b28c, 0x5A97808A},
        {"ab", 0x9747b28c, 0x74875592},
        {"abc", 0x9747b28c, 0xC84A62DD},
        {"abcd", 0x9747b28c, 0xF0478627},
        {"abc", 0, 0xB3DD93FA},
        {"Hello, world!", 0x9747b28c, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 0, 0xEE925B90},
    };
    for (const auto& c : cases)
        EXPECT_EQ(x86_32(c.key, c.seed), c.hash) << '"' << c.key << "\" seed " << c.seed;
}

TEST(MurmurHash3, X64_128SmallKeys) {
    struct key_case {
        std::string key;
        std::uint32_t seed;
        std::uint64_t h1, h2;
    };
    const key_case cases[] = {
        {"", 0, 0, 0},
        {"The quick brown fox jumps over the lazy dog", 0, 0xe34bbc7bbc071b6cULL,
         0x7a433ca9c49a9347ULL},
    };
    for (const auto& c : cases) {
        std::uint64_t out[2];
        trel::MurmurHash3_x64_128(c.key.data(), static_cast<int>(c.key.size()), c.seed, out);
        EXPECT_EQ(out[0], c.h1) << c.key;
        EXPECT_EQ(out[1], c.h2) << c.key;
    }
    std::uint32_t out32[4];
    trel::MurmurHash3_x86_128("", 0, 0, out32);
    // The OR is zero only if all four words are zero.
    EXPECT_EQ(out32[0] | out32[1] | out32[2] | out32[3], 0u);
}

// Every tail length 0..16 with the key at an odd address: the result must not
// depend on alignment, and only the first `len` bytes count.
TEST(MurmurHash3, TailsAndAlignment) {
    const hash_fn fns[] = {trel::MurmurHash3_x86_32, trel::MurmurHash3_x86_128,
                           trel::MurmurHash3_x64_128};
    unsigned char aligned[32], shifted[33];
    for (int i = 0; i < 32; ++i)
        aligned[i] = shifted[i + 1] = static_cast<unsigned char>(0xa5 ^ (i * 7));
    for (hash_fn fn : fns) {
        for (int len = 0; len <= 16; ++len) {
            // The buffers start zeroed so that comparing 16 bytes also works for the 4-byte hash:
            // its other twelve bytes must stay zero in both.
            unsigned char a[16] = {}, b[16] = {}, c[16] = {};
            fn(aligned, len, 42, a);
            fn(shifted + 1, len, 42, b);
            EXPECT_EQ(std::memcmp(a, b, 16), 0) << "len " << len;
            // Changing the byte just past the key changes nothing.
            unsigned char longer[33];
            std::memcpy(longer, aligned, 32);
            // With len 0 this flips the first byte, so an empty key must not read even that one.
            longer[len] ^= 0xff;
            fn(longer, len, 42, c);
            EXPECT_EQ(std::memcmp(a, c, 16), 0) << "len " << len;
        }
    }
}

} // namespace
