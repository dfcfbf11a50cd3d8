#pragma once
// Per-type facts the B-tree needs about its key and value types.

#include <cstddef>

namespace trel {

// value_bytes: how many leading bytes of the object's representation carry
// its value; the bytes after them are padding, written to the file as zeros.
template <class T>
struct type_traits {
    static constexpr std::size_t value_bytes = sizeof(T);
};

// The x86-64 extended value fills 10 bytes of its 16-byte slot.
template <>
struct type_traits<long double> {
    static constexpr std::size_t value_bytes = 10;
};

} // namespace trel
