#pragma once
// The SplitMix64 finaliser: every input bit reaches every output bit. Hash
// tables of object ids and block numbers, the id generator's seeds and the
// digests of index files use it; stored digests depend on it, so it stays
// exactly as it is.

#include <cstdint>

namespace trel {

constexpr std::uint64_t splitmix64_finish(std::uint64_t x) noexcept
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

} // namespace trel
