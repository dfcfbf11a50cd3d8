/*
 * Checks the SHA-256 functor, its append form and the two hex printers. Messages are hashed in one
 * call and compared as hex, either with digests written here or with those in a fixture file keyed
 * by message length or by a name. The append tests treat the 32-byte state as both input and
 * output, so each call replaces the digest that the next one builds on.
 */
#include "platform/sha256.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// Takes the string's full length, so embedded NULs count and no terminator is added.
bytes of(const std::string& s) { return bytes(s.begin(), s.end()); }

std::string digest_hex(const bytes& message) {
    unsigned char out[trel::sha256::digest_size];
    EXPECT_EQ(trel::sha256()(message.data(), message.size(), out), 0u);
    return trel::sha256_hex(out);
}

// The fixture's message of length n: bytes (i*131+17) mod 256.
bytes pattern(std::size_t n) {
    // The bytes run 17, 148, 23 and so on. As 131 is odd, no value repeats within 256 positions,
    // so a swapped or skipped byte changes the message.
    bytes m(n);
    for (std::size_t i = 0; i < n; ++i)
        m[i] = static_cast<unsigned char>((i * 131 + 17) % 256);
    return m;
}

// Lines "<key> <hex>" of the digest fixture, comments skipped.
std::map<std::string, std::string> load_fixture() {
    std::ifstream in(trel::testkit::source_dir() + "/platform/tests/data/sha256_padding.txt");
    // A fatal ASSERT cannot be used in a function that returns a value; if the file is missing,
    // the map comes back empty and the lookups in the tests fail.
    EXPECT_TRUE(in) << "missing sha256 fixture";
    std::map<std::string, std::string> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string key, hex;
        fields >> key >> hex;
        // If a key occurs twice, the later line wins.
        entries[key] = hex;
    }
    return entries;
}

TEST(Sha256, StandardVectors) {
    struct vector_case {
        std::string message;
        const char* digest;
    };
    // The lengths are 0, 3, 56, 112 and 1000000. At 56 the marker byte and the eight length bytes
    // no longer fit in the first 64-byte block; a million is exactly 15625 blocks, so the padding
    // stands alone in the last one. None is 55 mod 64, a case that the fixture tests cover.
    const vector_case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmno"
         "pqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(digest_hex(of(c.message)), c.digest) << "message length " << c.message.size();
}

// Every length from 0 to 200 against digests made by an independent
// implementation of the same padding; 55, 119 and 183 take the extra block.
TEST(Sha256, EveryLengthUpTo200MatchesFixture) {
    auto fixture = load_fixture();
    // At 55, 119 and 183 the message, marker byte and eight length bytes add up to a multiple of
    // 64 exactly. A change to the padding rule there shows up in these digests.
    for (std::size_t n = 0; n <= 200; ++n) {
        auto it = fixture.find(std::to_string(n));
        ASSERT_NE(it, fixture.end()) << "fixture lacks length " << n;
        EXPECT_EQ(digest_hex(pattern(n)), it->second) << "length " << n;
    }
}

TEST(Sha256, AppendHashesStateFollowedByData) {
    // append of 23 bytes hashes 55 bytes and takes the extra block.
    auto fixture = load_fixture();
    // The expected digest is that of 32 zero bytes followed by pattern(23), and append writes it
    // over the state.
    unsigned char state[32] = {};
    bytes data = pattern(23);
    EXPECT_EQ(trel::sha256().append(data.data(), data.size(), state), 0u);
    EXPECT_EQ(trel::sha256_hex(state), fixture.at("zeros+23"));

    // For several lengths, append equals one call over state + data.
    for (std::size_t n : {0u, 1u, 22u, 23u, 24u, 31u, 32u, 87u, 200u}) {
        unsigned char s[32];
        for (int i = 0; i < 32; ++i)
            s[i] = static_cast<unsigned char>(255 - i);
        // Copy the state before calling append, which overwrites it.
        bytes joined(s, s + 32);
        bytes tail = pattern(n);
        joined.insert(joined.end(), tail.begin(), tail.end());
        trel::sha256().append(tail.data(), tail.size(), s);
        EXPECT_EQ(trel::sha256_hex(s), digest_hex(joined)) << "data length " << n;
    }
}

TEST(Sha256, AppendChainInPiecesMatchesFixture) {
    auto fixture = load_fixture();
    unsigned char state[32];
    trel::sha256()(reinterpret_cast<const unsigned char*>("trel"), 4, state);
    for (std::size_t n : {0u, 1u, 23u, 24u, 55u, 64u, 87u, 200u}) {
        bytes piece = pattern(n);
        // The order of lengths is part of the expected value, since each digest feeds the next
        // call. Even the empty piece changes the state, because the 32 state bytes are hashed
        // again.
        trel::sha256().append(piece.data(), piece.size(), state);
    }
    EXPECT_EQ(trel::sha256_hex(state), fixture.at("chain"));
}

TEST(Sha256, OnlyLowThirtyTwoBitsOfLengthCount) {
    // A length of 2^32 + 3 hashes the first three bytes only.
    const unsigned char abc[] = {'a', 'b', 'c'};
    unsigned char out[32];
    // The array has just three bytes, so using the full length would read far past it.
    trel::sha256()(abc, (1ul << 32) + 3, out);
    EXPECT_EQ(trel::sha256_hex(out),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, HexPrinters) {
    unsigned char digest[32];
    // The largest value is 31 * 8 = 248, or f8, so nothing wraps. The first bytes, 00 and 08, show
    // that each byte keeps both its digits.
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<unsigned char>(i == 0 ? 0x00 : i * 8);
    const std::string full = trel::sha256_hex(digest);
    EXPECT_EQ(full.size(), 64u);
    EXPECT_EQ(full.substr(0, 8), "00081018");
    EXPECT_EQ(full.substr(56), "e0e8f0f8");

    // hash_sha256 drops leading zeros; sha256_hex never does.
    struct printer_case {
        const char* text;
        const char* hash;
    };
    // The last two texts have digests that begin with zeros: their printed hashes are 63 and 62
    // digits long instead of 64.
    const printer_case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"trel-2", "fa6280d98bfc48d74474cf130738c7affc92042d964cbea3bbddd87e0165e0c"},
        {"trel-63", "d0d2d4724280649354a478feee2578b24386b5360b1b3f8be6d7a3783ae752"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trel::hash_sha256(c.text), c.hash) << c.text;
        unsigned char d[32];
        trel::sha256()(reinterpret_cast<const unsigned char*>(c.text), std::strlen(c.text), d);
        const std::string hex = trel::sha256_hex(d);
        EXPECT_EQ(hex.size(), 64u);
        // Skips the digits that hash_sha256 dropped: for "trel-2", 64 - 63 = 1.
        EXPECT_EQ(hex.substr(64 - std::strlen(c.hash)), c.hash);
    }
}

} // namespace
