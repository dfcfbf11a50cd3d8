#pragma once
// SHA-256 digests for serializer ids and stored password hashes.
//
// The compression function, constants and initial state are the standard
// ones. The padding is our own and must never change: stored data holds
// digests made with it. A message whose length is 55 modulo 64 gets one extra
// block of zero bytes between the 0x80 marker and the length field, and the
// length field carries the bit count modulo 2^32. For every other message
// shorter than 2^29 bytes the digest is the standard SHA-256 digest.

#include <cstddef>
#include <cstdint>
#include <string>

namespace trel {

class sha256 {
public:
    static constexpr std::size_t digest_size = 32;

    // Writes the 32-byte digest of the `length` bytes at `data` to `out` and
    // returns 0. Only the low 32 bits of `length` are used.
    std::uint32_t operator()(const unsigned char* data, unsigned long length, unsigned char* out) const;

    // Replaces the 32 bytes at `state` with the digest of those 32 bytes
    // followed by the `length` bytes at `data`; the link of a digest chain.
    std::uint32_t append(const unsigned char* data, unsigned long length, unsigned char* state) const;
};

// The 64 lower-case hexadecimal digits of a 32-byte digest, first byte first.
// This is the form of serializer ids and password hashes.
std::string sha256_hex(const unsigned char* digest);

// The digest of the text's bytes as one number in lower-case hexadecimal
// without leading zeros ("0" for a zero digest), so it may have fewer than 64
// digits. Not for ids or passwords: use sha256_hex for those.
std::string hash_sha256(const std::string& text);

} // namespace trel
