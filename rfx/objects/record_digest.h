#pragma once
// A digest of the body of one object record: what the object's members
// were when the record was written or read. A client's cache compares the
// digest of an object's record as it would write it now with the one it
// kept, to tell whether the object was changed since.

#include <cstdint>

namespace trel {

struct record_digest {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    // All zero: no digest was taken (the body was not at hand in one piece).
    bool known() const { return low != 0 || high != 0; }
    bool operator==(const record_digest&) const = default;
};

} // namespace trel
