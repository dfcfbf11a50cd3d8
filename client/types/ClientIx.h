#pragma once
// The index of a client within one database. The object store keys the
// per-client state of each object (its client versions) by session index and
// client index; the database hands indices out, smallest released first.

#include <cstdint>

namespace trel {

class ClientIx {
public:
    // The index with all bits set: the index of a client record whose index
    // the database has released. It orders after every other index.
    static const ClientIx none;

    constexpr ClientIx() = default;
    constexpr ClientIx(unsigned long ix) : _ix(ix) {}

    constexpr operator unsigned long() const { return _ix; }

    constexpr bool operator<(const ClientIx& o) const { return _ix < o._ix; }
    constexpr bool operator>(const ClientIx& o) const { return _ix > o._ix; }
    constexpr bool operator==(const ClientIx& o) const { return _ix == o._ix; }

    // Both step the index and hand back the index itself, already changed.
    ClientIx& operator++(int)
    {
        ++_ix;
        return *this;
    }
    ClientIx& operator--(int)
    {
        --_ix;
        return *this;
    }

    // 2 shifted left by (index mod 32) as a 32-bit two's-complement value,
    // widened with its sign: 30 gives -2^31 and 31 gives 0.
    constexpr std::int64_t bitmask() const
    {
        const auto bits = static_cast<std::uint32_t>(2u << (_ix % 32));
        return static_cast<std::int32_t>(bits);
    }

private:
    std::uint64_t _ix = 0;
};

// Constant-initialised, so it holds its value before any static constructor
// runs.
inline constexpr ClientIx ClientIx::none{~0ul};

} // namespace trel
