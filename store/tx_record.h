#pragma once
// Transaction records of "index.indx". A record of n objects is n + 2 items
// of 48 bytes: a start item (transaction number, n), n object items, and an
// end item with a checksum. All numbers little-endian.
//
//   object item  0 txid  8 id  16 pos  24 size  32 ix_object  40 flags (bit 0:
//                deleted)  42 reserved1  44 reserved2
//   start item   0 txid  8 n  16 record flags (bit 0: void)  24..47 zero
//   end item     0 txid  8 flag word  16 digest h1  24 digest h2  32..47 zero
//
// End-item flag word: bit 0 says a checksum follows. Records written with only
// that bit hash their first n + 1 bytes (bytes, not items), which leaves most
// of the record unchecked; they are still read by that rule. Records written
// now also set bit 1 and hash all (n + 1) * 48 bytes of start and object
// items, so that a torn or damaged record is always found.
//
// A void record fills the index space of a transaction that failed after it
// reserved that space: start item with the void bit and the count of the
// space, zero object items, end item with the whole-record checksum. Loading
// skips it; the file never holds a hole that could be misread.

#include <cstdint>
#include <vector>

#include "rfx/obj_id.h"

namespace trel {

struct index_item {
    std::uint64_t txid = 0;
    std::uint64_t id = 0;
    std::int64_t pos = 0;
    std::int64_t size = 0;
    std::int64_t ix_object = 0;
    std::int16_t flags = 0;
    std::int16_t reserved1 = 0;
    std::uint32_t reserved2 = 0;
};
static_assert(sizeof(index_item) == 48, "the in-memory item is the file's item");

namespace tx_record {

constexpr std::uint64_t item_size = 48;
constexpr std::int16_t deleted_flag = 1;
constexpr std::uint64_t checksum_flag = 1;      // end item: a checksum follows
constexpr std::uint64_t whole_record_flag = 2;  // end item: it covers the whole record
constexpr std::uint64_t void_flag = 1;          // start item word at 16: the transaction failed
// Objects of one record: the hash takes a 32-bit length, so (n + 1) * 48
// bytes must stay below 2^31.
constexpr std::uint64_t max_objects = (0x7fffffffULL / item_size) - 1;

// Bytes of a record of n objects.
constexpr std::uint64_t bytes_of(std::uint64_t n) { return (n + 2) * item_size; }

// A record of n zeroed object items with its start item filled in.
std::vector<index_item> begin(std::uint64_t txid, std::uint64_t n);
// Fills the end item: transaction number, flag word and the whole-record digest.
void seal(std::vector<index_item>& record);
// The sealed void record of a transaction that reserved room for n objects.
std::vector<index_item> make_void(std::uint64_t txid, std::uint64_t n);

// What loading makes of the record whose items (start, n object items, end) are given.
enum class verdict { valid, void_record, bad_checksum };
verdict check(const index_item* items, std::uint64_t n);

// The digest words over len bytes, as the end item holds them.
void digest(const void* bytes, std::uint64_t len, std::uint64_t& h1, std::uint64_t& h2);

} // namespace tx_record
} // namespace trel
