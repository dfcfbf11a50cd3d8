#include "store/tx_record.h"

#include <cstring>

#include "platform/murmurhash3.h"

namespace trel::tx_record {

void digest(const void* bytes, std::uint64_t len, std::uint64_t& h1, std::uint64_t& h2)
{
    std::uint64_t out[2];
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
    end = index_item{};
    end.txid = record[0].txid;
    end.id = checksum_flag | whole_record_flag;
    std::uint64_t h1 = 0, h2 = 0;
    digest(record.data(), (n + 1) * item_size, h1, h2);
    end.pos = std::int64_t(h1);
    end.size = std::int64_t(h2);
}

std::vector<index_item> make_void(std::uint64_t txid, std::uint64_t n)
{
    std::vector<index_item> record = begin(txid, n);
    record[0].pos = std::int64_t(void_flag);
    seal(record);
    return record;
}

verdict check(const index_item* items, std::uint64_t n)
{
    const index_item& start = items[0];
    const index_item& end = items[n + 1];
    const std::uint64_t flags = end.id;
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
        if (std::uint64_t(start.pos) & void_flag)
            return verdict::void_record;
        return verdict::valid;
    }
    if (flags & checksum_flag) {
        digest(items, n + 1, h1, h2);
        if (h1 != std::uint64_t(end.pos) || h2 != std::uint64_t(end.size))
            return verdict::bad_checksum;
    }
    return verdict::valid;
}

} // namespace trel::tx_record
