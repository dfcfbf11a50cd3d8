#pragma once
// MurmurHash3, the non-cryptographic hash of the transaction-index record
// checksums (x64 128-bit form, seed 0). The algorithm is used unchanged in
// all three of its forms, so stored checksums stay comparable with it.
// Blocks are read in the machine's byte order (little-endian on our target).

#include <cstdint>

namespace trel {

extern "C" {

// One 32-bit hash, written to `out` (4 bytes).
void MurmurHash3_x86_32(const void* key, int len, std::uint32_t seed, void* out);

// 128 bits as four 32-bit words (16 bytes).
void MurmurHash3_x86_128(const void* key, int len, std::uint32_t seed, void* out);

// 128 bits as two 64-bit words, the first finalised word first (16 bytes).
void MurmurHash3_x64_128(const void* key, int len, std::uint32_t seed, void* out);

} // extern "C"

} // namespace trel
