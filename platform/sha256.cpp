#include "platform/sha256.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace trel {
namespace {

constexpr std::array<std::uint32_t, 64> round_constants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> initial_state = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

std::uint32_t load_be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

void store_be32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void compress(std::array<std::uint32_t, 8>& h, const unsigned char* block)
{
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = load_be32(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t t1 =
            k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + round_constants[i] + w[i];
        std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// Hashes the concatenation of two byte ranges without copying whole blocks:
// complete blocks are compressed where they lie, only the tail is padded in a
// small local buffer.
class hasher {
public:
    void feed(const unsigned char* data, std::size_t length)
    {
        if (pending_ > 0) {
            std::size_t take = std::min(length, sizeof block_ - pending_);
            std::memcpy(block_ + pending_, data, take);
            pending_ += take;
            data += take;
            length -= take;
            if (pending_ < sizeof block_)
                return;
            compress(state_, block_);
            pending_ = 0;
        }
        for (; length >= 64; data += 64, length -= 64)
            compress(state_, data);
        if (length > 0) {
            std::memcpy(block_, data, length);
            pending_ = length;
        }
    }

    // `message_length` is the whole message's length in bytes (below 2^32).
    void finish(std::uint32_t message_length, unsigned char* out)
    {
        // The padded length is (L + 9) rounded down to a multiple of 64, plus
        // 64. It differs from the usual rule only when L + 9 is already a
        // multiple of 64 (L = 55 modulo 64): then one more block of zeros
        // comes before the length field. Stored digests depend on this.
        // The block count is computed without 32-bit wrap-around, so lengths
        // near 2^32 still pad to at least one block beyond the message.
        unsigned char tail[128] = {};
        std::size_t tail_length = pending_ <= 54 ? 64 : 128;
        std::memcpy(tail, block_, pending_);
        tail[pending_] = 0x80;
        // Four zero bytes, then the bit count modulo 2^32.
        store_be32(tail + tail_length - 4, message_length * 8u);
        compress(state_, tail);
        if (tail_length == 128)
            compress(state_, tail + 64);
        for (int i = 0; i < 8; ++i)
            store_be32(out + 4 * i, state_[i]);
    }

private:
    std::array<std::uint32_t, 8> state_ = initial_state;
    unsigned char block_[64] = {};
    std::size_t pending_ = 0;
};

} // namespace

std::uint32_t sha256::operator()(const unsigned char* data, unsigned long length, unsigned char* out) const
{
    const auto used = static_cast<std::uint32_t>(length);
    hasher h;
    h.feed(data, used);
    h.finish(used, out);
    return 0;
}

std::uint32_t sha256::append(const unsigned char* data, unsigned long length, unsigned char* state) const
{
    // The message is the 32 state bytes followed by the data; as with the
    // function call, only the low 32 bits of its length count.
    const auto total = static_cast<std::uint32_t>(digest_size + length);
    unsigned char previous[digest_size];
    std::memcpy(previous, state, digest_size);
    hasher h;
    h.feed(previous, std::min<std::size_t>(digest_size, total));
    if (total > digest_size)
        h.feed(data, total - digest_size);
    h.finish(total, state);
    return 0;
}

std::string sha256_hex(const unsigned char* digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(2 * sha256::digest_size, '0');
    for (std::size_t i = 0; i < sha256::digest_size; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0xf];
    }
    return text;
}

std::string hash_sha256(const std::string& text)
{
    unsigned char digest[sha256::digest_size];
    sha256()(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string hex = sha256_hex(digest);
    std::size_t first = hex.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : hex.substr(first);
}

} // namespace trel
