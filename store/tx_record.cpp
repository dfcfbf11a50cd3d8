/*
 * Builds transaction records for the index file and verifies them when they are read back. A
 * writer calls begin, fills the object items, sets the mark and data digest, then calls seal, and
 * append_copy last, because seal hashes all but the last item and takes that one for the end item.
 * A reader calls check first and only then relies on copy_bytes and data_of, which derive their
 * answers from the items.
 */
#include "store/tx_record.h"

#include <algorithm>
#include <cstring>

#include "platform/murmurhash3.h"

namespace trel::tx_record {

void digest(const void* bytes, std::uint64_t len, std::uint64_t& h1, std::uint64_t& h2)
{
    std::uint64_t out[2];
    // The length is narrowed to int, so len must stay below 2^31; max_objects keeps the record
    // hashes within that.
    MurmurHash3_x64_128(bytes, int(len), 0, out);
    h1 = out[0];
    h2 = out[1];
}

std::vector<index_item> begin(std::uint64_t txid, std::uint64_t n)
{
    std::vector<index_item> record(n + 2);
    record[0].txid = txid;
    record[0].id = n;
    return record;
}

void seal(std::vector<index_item>& record)
{
    const std::uint64_t n = record.size() - 2;
    index_item& end = record.back();
    // Cleared first because check demands zeros in the fields not set here. The hash below covers
    // the start and object items, 144 bytes for n = 2, so any later change to them breaks the
    // digest.
    end = index_item{};
    end.txid = record[0].txid;
    end.id = checksum_flag | whole_record_flag;
    std::uint64_t h1 = 0, h2 = 0;
    digest(record.data(), (n + 1) * item_size, h1, h2);
    end.pos = std::int64_t(h1);
    end.size = std::int64_t(h2);
}

void set_durable_mark(std::vector<index_item>& record, std::uint64_t mark)
{
    record[0].pos = std::int64_t(std::uint64_t(record[0].pos) | mark_flag);
    record[0].size = std::int64_t(mark);
}

void set_data_digest(std::vector<index_item>& record, std::uint64_t digest)
{
    record[0].pos = std::int64_t(std::uint64_t(record[0].pos) | data_digest_flag);
    record[0].ix_object = std::int64_t(digest);
}

void set_data(std::vector<index_item>& record, const char* data, std::uint64_t n)
{
    set_data_digest(record, data_digest(data, n));
    if (copy_items(n) > 0)
        record[0].pos = std::int64_t(std::uint64_t(record[0].pos) | data_copy_flag);
}

void append_copy(std::vector<index_item>& record, const char* data, std::uint64_t n)
{
    if (!(std::uint64_t(record[0].pos) & data_copy_flag))
        return;
    const std::size_t at = record.size();
    // The added items are zeroed, which gives the padding: 100 bytes take 3 items, and the last 44
    // bytes stay zero. n must be the length given to set_data.
    record.resize(at + copy_items(n));
    std::memcpy(static_cast<void*>(record.data() + at), data, n);
}

std::uint64_t copy_bytes(const index_item* items, std::uint64_t n)
{
    if (!(std::uint64_t(items[0].pos) & data_copy_flag))
        return 0;
    return copy_items(data_of(items, n).bytes) * item_size;
}

data_run data_of(const index_item* items, std::uint64_t n)
{
    // Without objects, items[1] is the end item, whose pos is a digest word and not a position.
    if (n == 0)
        return {};
    std::uint64_t first = std::uint64_t(items[1].pos);
    std::uint64_t end = first;
    // Takes the span from the lowest start to the highest end, in whatever order the items come:
    // 150 with size 30 and 100 with size 50 give first 100 and bytes 80.
    for (std::uint64_t i = 1; i <= n; ++i) {
        first = std::min(first, std::uint64_t(items[i].pos));
        end = std::max(end, std::uint64_t(items[i].pos) + std::uint64_t(items[i].size));
    }
    return {first, end - first};
}

std::uint64_t data_digest(const void* bytes, std::uint64_t len)
{
    // Murmur's length is 32 bits: longer runs are hashed in pieces, each
    // seeded with the digest so far.
    constexpr std::uint64_t piece = std::uint64_t(1) << 30;
    const char* p = static_cast<const char*>(bytes);
    std::uint64_t out[2] = {0, 0};
    // Runs once even for no bytes, so empty data has a digest too. Only the low 32 bits of out[0]
    // seed the next piece; changing that or the piece size would change the digests of data longer
    // than one piece.
    do {
        const std::uint64_t take = std::min(len, piece);
        MurmurHash3_x64_128(p, int(take), std::uint32_t(out[0]), out);
        p += take;
        len -= take;
    } while (len > 0);
    return out[0];
}

std::vector<index_item> make_void(std::uint64_t txid, std::uint64_t n)
{
    std::vector<index_item> record = begin(txid, n);
    // Set before sealing, since the digest covers the start item.
    record[0].pos = std::int64_t(void_flag);
    seal(record);
    return record;
}

verdict check(const index_item* items, std::uint64_t n)
{
    const index_item& start = items[0];
    const index_item& end = items[n + 1];
    const std::uint64_t flags = end.id;
    // Every writer fills the end item: a zero one is a record torn before
    // its end (a write cut short over zeros written ahead of it).
    static const index_item zero{};
    if (std::memcmp(&end, &zero, sizeof zero) == 0)
        return verdict::bad_checksum;
    std::uint64_t h1 = 0, h2 = 0;
    if (flags & whole_record_flag) {
        // Everything of the end item beyond the digest is known, so a change
        // anywhere in the record is caught.
        if (flags != (checksum_flag | whole_record_flag) || end.txid != start.txid || end.ix_object != 0 ||
            end.flags != 0 || end.reserved1 != 0 || end.reserved2 != 0)
            return verdict::bad_checksum;
        digest(items, (n + 1) * item_size, h1, h2);
        if (h1 != std::uint64_t(end.pos) || h2 != std::uint64_t(end.size))
            return verdict::bad_checksum;
        // Looked at only after the digest matched, so a damaged start item cannot pass for a void
        // record.
        if (std::uint64_t(start.pos) & void_flag)
            return verdict::void_record;
        return verdict::valid;
    }
    if (flags & checksum_flag) {
        // The length must stay n + 1 bytes, 3 for n = 2: counting items here would reject the
        // records that carry only this bit.
        digest(items, n + 1, h1, h2);
        if (h1 != std::uint64_t(end.pos) || h2 != std::uint64_t(end.size))
            return verdict::bad_checksum;
    }
    return verdict::valid;
}

} // namespace trel::tx_record
