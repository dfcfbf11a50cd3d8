#pragma once
// What an index file carries so that it is used only as the index it was
// written for: a binding (a digest of the database, the file id that names
// the file, and the class and field it indexes) and a digest of its
// contents. A file copied from another index, another class or another
// database, or changed anywhere, fails one of the two.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "rfx/objects/obj_id.h"

namespace trel {

// The binding of the file named by file_id of the database, over the names
// (class id, field path, value class) in order.
std::uint64_t index_file_binding(std::uint64_t database, const obj_id& file_id,
                                 std::initializer_list<std::string_view> names);

// A 64-bit digest of n bytes, of any length; seed sets it apart from the
// digests of other parts.
std::uint64_t index_file_digest(const void* bytes, std::size_t n, std::uint64_t seed);

} // namespace trel
