#pragma once
// Where the parts of an object record and of a library header lie, in bytes
// (docs/binary-format.md draws them):
//
//   library  0 "LIB"  3 version byte 0  4 record count (i64)  12 total size of the records (i64)
//   record   0 "KMV"  3 version byte 0  4 header size 68 (i64)  12 record size (i64)
//            20 offset of the referred ids, 88  28 offset of the body, 96 + 8n  36 offset of the footer
//            44 serializer id (32 bytes)  76 object id (u64)  84 object version (i32)
//            88 n (i64)  96 n object ids  body  footer: 4 bytes FF FF FF FF
//
// Numbers are stored little-endian without padding. The codec of the first
// 88 bytes is srl_bin_priv::record_head (object_record.h).

#include <cstdint>

namespace trel::record_layout {

inline constexpr std::int64_t library_header_size = 20;
inline constexpr std::int64_t id_block_size = 20;
inline constexpr std::int64_t object_header_size = 68;
// The id block and the object header.
inline constexpr std::int64_t head_size = id_block_size + object_header_size; // 88
inline constexpr std::int64_t count_size = 8;
inline constexpr std::int64_t ids_offset = head_size + count_size; // 96
inline constexpr std::int64_t footer_size = 4;
inline constexpr std::int64_t min_record_size = ids_offset + footer_size; // 100

} // namespace trel::record_layout
