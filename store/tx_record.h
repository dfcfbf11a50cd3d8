#pragma once
// Transaction records of "index.indx". A record of n objects is n + 2 items
// of 48 bytes: a start item (transaction number, n), n object items, and an
// end item with a checksum. All numbers little-endian.
//
//   object item  0 txid  8 id  16 pos  24 size  32 ix_object  40 flags (bit 0:
//                deleted)  42 reserved1  44 reserved2
//   start item   0 txid  8 n  16 record flags (bit 0: void, bit 1: durable
//                mark, bit 2: data digest, bit 3: data copy)  24 durable mark
//                32 data digest  40..47 zero
//   end item     0 txid  8 flag word  16 digest h1  24 digest h2  32..47 zero
//
// End-item flag word: bit 0 says a checksum follows. Records written with only
// that bit hash their first n + 1 bytes (bytes, not items), which leaves most
// of the record unchecked; they are still read by that rule. Records written
// now also set bit 1 and hash all (n + 1) * 48 bytes of start and object
// items, so that a torn or damaged record is always found.
//
// Records written since both files are forced together carry, in their
// start item (so under the whole-record digest), the durable mark: every
// transaction up to that number was on the device in both files when the
// record was written. A commit's record also carries a digest of the data
// bytes its object items name (one contiguous run of "store.tsf"): the data
// and the record are forced at the same time, so after a crash a record can
// be on the device while its data is not. Loading checks the data of every
// record above the highest durable mark it met and cuts the log at the first
// whose data does not match; records at or below the mark need no look.
//
// A small commit's record also carries a copy of its data bytes behind the
// end item (bit 3), zero-padded to whole items: the commit is then durable
// once the index file alone is forced, and the data file is forced now and
// then. Loading writes the copy back into "store.tsf" when the data there
// does not match (a crash came before its force); a copy that does not
// match the digest either ends the log there.
//
// A void record fills the index space of a transaction that failed after it
// reserved that space: start item with the void bit and the count of the
// space, zero object items, end item with the whole-record checksum. Loading
// skips it; the file never holds a hole that could be misread.

#include <cstdint>
#include <vector>

#include "rfx/objects/obj_id.h"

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
constexpr std::uint64_t mark_flag = 2;          // start item word at 16: the durable mark is at 24
constexpr std::uint64_t data_digest_flag = 4;   // start item word at 16: the data digest is at 32
constexpr std::uint64_t data_copy_flag = 8;     // start item word at 16: the data bytes follow the end item
// Commits of at most this many data bytes carry their copy.
constexpr std::uint64_t data_copy_limit = 64 * 1024;
// Objects of one record: the hash takes a 32-bit length, so (n + 1) * 48
// bytes must stay below 2^31.
constexpr std::uint64_t max_objects = (0x7fffffffULL / item_size) - 1;

// Bytes of a record of n objects (without a data copy).
constexpr std::uint64_t bytes_of(std::uint64_t n) { return (n + 2) * item_size; }
// Items a copy of data_bytes takes; 0 for commits that carry none.
constexpr std::uint64_t copy_items(std::uint64_t data_bytes)
{
    return data_bytes == 0 || data_bytes > data_copy_limit ? 0 : (data_bytes + item_size - 1) / item_size;
}

// A record of n zeroed object items with its start item filled in.
std::vector<index_item> begin(std::uint64_t txid, std::uint64_t n);
// Sets the durable mark of a record made by begin().
void set_durable_mark(std::vector<index_item>& record, std::uint64_t mark);
// Sets the digest of the data bytes the record's object items name.
void set_data_digest(std::vector<index_item>& record, std::uint64_t digest);
// Sets the digest of those bytes and, when copy_items(n) says so, the flag
// of their copy; append_copy adds the copy once the record is sealed.
void set_data(std::vector<index_item>& record, const char* data, std::uint64_t n);
void append_copy(std::vector<index_item>& record, const char* data, std::uint64_t n);
// Bytes of the data copy behind a record whose start and object items are
// given; 0 when it carries none.
std::uint64_t copy_bytes(const index_item* items, std::uint64_t n);
// The data run [first, first + bytes) the object items of a record name.
struct data_run {
    std::uint64_t first = 0;
    std::uint64_t bytes = 0;
};
data_run data_of(const index_item* items, std::uint64_t n);
// The digest of data bytes as a record holds it.
std::uint64_t data_digest(const void* bytes, std::uint64_t len);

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
