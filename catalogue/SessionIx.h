#pragma once
// The index of a session within a database: its bit in the object store's
// per-object read-lock sets and the holder recorded in a write lock.

#include <compare>
#include <cstdint>

namespace trel {

class SessionIx {
public:
    // All bits set: no session.
    static const SessionIx none;

    constexpr SessionIx() = default;
    // Explicit, so that comparing with a plain number is unambiguous.
    constexpr explicit SessionIx(std::uint64_t ix) : _ix(ix) {}
    constexpr operator unsigned long() const { return _ix; }

    // 2 shifted left by (index mod 32) as a 32-bit two's-complement value,
    // widened with its sign: 30 gives -2^31 and 31 gives 0.
    constexpr std::int64_t bitmask() const
    {
        const auto bits = static_cast<std::uint32_t>(2u << (_ix % 32));
        return static_cast<std::int32_t>(bits);
    }

    constexpr bool operator==(const SessionIx&) const = default;
    constexpr std::strong_ordering operator<=>(const SessionIx&) const = default;

private:
    std::uint64_t _ix = 0;
};

inline constexpr SessionIx SessionIx::none{~std::uint64_t(0)};

} // namespace trel
