#include "srl/bin/srl_bin_stored.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "srl/bin/object_record.h"
#include "srl/srl_exceptions.h"
#include "srl/bin/write_bytes.h"

namespace trel {

namespace {

using stored = srl_bin_stored;

std::uint64_t stored_u64(const char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}
// The record id block and object header: the first 88 bytes of a record,
// taken apart by the one codec of record heads.
struct stored_head {
    bool is_object;
    std::int64_t header_size;
    std::int64_t total_size;
    std::int64_t ix_referred;
    std::int64_t ix_object;
    std::int64_t ix_crc;
    srl_id srl;
    obj_id id;
    obj_version version;
    // Why the offsets are not the one layout writers produce; null if they are.
    const char* fault;

    explicit stored_head(const char* p) : stored_head(decoded(p)) {}
    explicit stored_head(const srl_bin_priv::record_head& h)
        : is_object(h.id_block.is_object()), header_size(h.id_block._header_size.value()),
          total_size(h.total_size()), ix_referred(h.header._ix_referred_objects.value()), ix_object(h.ix_object()),
          ix_crc(h.header._ix_crc.value()), srl(h.header._srl_id), id(h.header._object_id),
          version(h.header._object_version), fault(h.layout_fault())
    {
    }

    static srl_bin_priv::record_head decoded(const char* p)
    {
        srl_bin_priv::record_head h;
        h.decode(p);
        return h;
    }

    // Referred ids the record has room for between the count and the body.
    std::uint64_t id_count() const { return std::uint64_t(ix_object - stored::ids_offset) / 8; }
};

// The record id and the sizes: a record, and one whose header fits in it.
void stored_check_size(const stored_head& h, unsigned long pos)
{
    if (!h.is_object)
        throw exception_read_failed(fmt::format("Not an object at position: {}", pos));
    if (!(0 < h.header_size && h.header_size < h.total_size))
        throw exception_read_failed(
            fmt::format("Inconsistent object size: header size ({}) larger than total size ({}) at pos {}",
                        h.header_size, h.total_size, pos));
}

// The offsets: where the one layout that writers produce puts them, which
// also keeps them strictly in order. Offsets that are merely in order would
// let a record shorter than its own header through (the copy would then
// take bytes of the next record as its own) or make the referred ids
// overlap the header. An empty body (a class without fields) has its footer
// at its body offset.
void stored_check_indices(const stored_head& h)
{
    if (h.fault)
        throw exception_read_failed(fmt::format("Inconsistent object indices. header_size: {}, total_size: {}, "
                                                "ix_referred_objects {}, ix_object {}, ix_crc {}",
                                                h.header_size, h.total_size, h.ix_referred, h.ix_object, h.ix_crc));
}

// The count stored before the ids must be the number of ids there is room
// for: a graph reader reads the ids by the count and would otherwise find
// the body somewhere else than the offsets say.
void stored_check_count(const stored_head& h, std::uint64_t count, unsigned long pos)
{
    if (count != h.id_count())
        throw exception_read_failed(
            fmt::format("Inconsistent referred object count: {} ids stored, room for {} at pos {}", count,
                        h.id_count(), pos));
}

void stored_fill_ids(stored::id_list& referred, const char* ids, std::uint64_t n)
{
    referred.alloc(n);
    for (std::uint64_t i = 0; i < n; ++i)
        referred[i] = obj_id(stored_u64(ids + 8 * i));
}

std::string stored_error_text(int error) { return std::system_category().message(error); }

// Collects the bytes of the referrals (count and ids, from byte 88 up to
// the body) as the pieces of a copy pass by, so that only bytes actually
// read are kept.
class stored_referrals {
public:
    stored_referrals(const stored_head& h, bool keep_ids)
        : _end(std::uint64_t(h.ix_object)), _keep(keep_ids ? _end : std::uint64_t(stored::ids_offset))
    {
    }

    // Takes the bytes of [start, start + len) of the record that belong to
    // the referrals. Answers whether the piece held any referred id.
    bool take(const char* piece, std::uint64_t start, std::uint64_t len)
    {
        const std::uint64_t from = std::max<std::uint64_t>(start, stored::head_size + _bytes.size());
        const std::uint64_t to = std::min(start + len, _keep);
        if (from < to)
            _bytes.insert(_bytes.end(), piece + (from - start), piece + (to - start));
        return std::max<std::uint64_t>(start, stored::ids_offset) < std::min(start + len, _end);
    }
    bool complete() const { return stored::head_size + _bytes.size() == _keep; }
    std::uint64_t count() const { return stored_u64(_bytes.data()); }
    const char* ids() const { return _bytes.data() + 8; }

private:
    std::uint64_t _end;
    std::uint64_t _keep;
    std::vector<char> _bytes;
};

} // namespace

void srl_bin_stored::write_serialized_object(std::ostream& os, const srl_obj_ref& record)
{
    if (record)
        write_bytes(os, record.object(), record.size().value());
}

bool srl_bin_stored::read_serialized_object(std::istream& is, srl_obj_ref& holder, object_meta& meta,
                                            std::vector<obj_id>* ids)
{
    try {
        char id_block[id_block_size];
        if (!is.read(id_block, id_block_size))
            return false;
        srl_bin_priv::record_head sizes;
        sizes.decode_id_block(id_block);
        const std::int64_t total = sizes.total_size();
        if (total < min_record_size)
            return false;
        // The bytes are taken as the stream delivers them, so that a forged
        // size cannot make us allocate more than the stream holds.
        std::vector<char> bytes(id_block, id_block + id_block_size);
        constexpr std::size_t chunk = 1 << 16;
        while (bytes.size() < std::uint64_t(total)) {
            const std::size_t at = bytes.size();
            const std::size_t n = std::min<std::uint64_t>(chunk, std::uint64_t(total) - at);
            bytes.resize(at + n);
            if (!is.read(bytes.data() + at, std::streamsize(n)))
                return false;
        }
        const stored_head h(bytes.data());
        stored_check_size(h, 0);
        stored_check_indices(h);
        stored_check_count(h, stored_u64(bytes.data() + head_size), 0);

        std::vector<obj_id> referred;
        if (ids != nullptr) {
            referred.reserve(h.id_count());
            for (std::uint64_t i = 0; i < h.id_count(); ++i)
                referred.emplace_back(stored_u64(bytes.data() + ids_offset + 8 * i));
        }
        srl_obj_ref fresh;
        fresh.alloc(total);
        std::memcpy(fresh.object(), bytes.data(), bytes.size());
        if (ids != nullptr) {
            try {
                ids->insert(ids->end(), referred.begin(), referred.end());
            } catch (...) {
                fresh.destroy();
                throw;
            }
        }
        meta.id(h.id);
        meta.version(h.version);
        meta.serializer_id(h.srl);
        holder = fresh;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void srl_bin_stored::read_meta_data(unsigned long pos, unsigned long length, const reader& read, id_list* referred,
                                    object_meta& meta)
{
    const std::uint64_t size = std::clamp<std::uint64_t>(length, head_size, max_meta_read);
    std::unique_ptr<char[]> buffer(new char[size]);
    const long got = read(buffer.get(), size, pos);
    if (got <= 0)
        throw exception_read_failed(obj_id::null(), pos, size, size);
    // A reader delivers less than asked only when the data ended; only
    // what it delivered is looked at.
    const std::uint64_t delivered = std::min<std::uint64_t>(std::uint64_t(got), size);
    if (delivered < std::uint64_t(head_size))
        throw exception_read_failed(obj_id::null(), pos, delivered, size);

    const stored_head h(buffer.get());
    stored_check_size(h, pos);
    meta.id(h.id);
    meta.version(h.version);
    meta.serializer_id(h.srl);
    stored_check_indices(h);
    if (std::uint64_t(h.ix_object) > delivered)
        throw exception_read_failed(h.id, pos, delivered, std::uint64_t(h.total_size));
    stored_check_count(h, stored_u64(buffer.get() + head_size), pos);
    if (referred != nullptr)
        stored_fill_ids(*referred, buffer.get() + ids_offset, h.id_count());
}

void srl_bin_stored::copy_object(unsigned long src_pos, const reader& read, unsigned long dst_pos,
                                 const writer& write, id_list* referred, object_meta& meta,
                                 bool stop_after_referrals)
{
    std::array<char, buffer_size> buffer;

    const long got = read(buffer.data(), head_size, src_pos);
    if (got < 0) {
        const int error = errno;
        throw exception_read_failed("Error reading object header from file: " + stored_error_text(error));
    }
    if (got != head_size)
        throw exception_read_failed("Error reading object header from file: EOF reached.");

    const stored_head h(buffer.data());
    stored_check_size(h, src_pos);
    stored_check_indices(h);
    meta.id(h.id);
    meta.version(h.version);
    meta.serializer_id(h.srl);
    meta.ix_object(h.ix_object);
    meta.total_size(h.total_size);
    const std::uint64_t total = std::uint64_t(h.total_size);

    // The first piece ends on a block boundary of the destination, so that
    // every later write starts on one.
    std::uint64_t head = block_size - dst_pos % block_size;
    if (head < std::uint64_t(head_size))
        head += block_size;
    head = std::min(head, total);
    if (head > std::uint64_t(head_size)) {
        const std::uint64_t rest = head - head_size;
        const long more = read(buffer.data() + head_size, rest, src_pos + head_size);
        if (more < 0) {
            const int error = errno;
            throw exception_read_failed("Error reading object block alignment from file: " +
                                        stored_error_text(error));
        }
        if (std::uint64_t(more) != rest)
            throw exception_read_failed("Error reading object block alignment from file: EOF reached.");
    }
    if (write(buffer.data(), head, dst_pos) != long(head))
        throw exception_write_failed(h.id, dst_pos, head, total);
    dst_pos += head;
    std::uint64_t done_read = head;
    std::uint64_t done_written = head;

    stored_referrals referrals(h, referred != nullptr);
    bool settled = false;
    auto take = [&](std::uint64_t start, std::uint64_t len) {
        const bool held_ids = referrals.take(buffer.data(), start, len);
        if (!settled && referrals.complete()) {
            settled = true;
            stored_check_count(h, referrals.count(), src_pos);
            if (referred != nullptr)
                stored_fill_ids(*referred, referrals.ids(), h.id_count());
        }
        return held_ids;
    };
    take(0, head);
    // The list is watched until a piece holds none of the ids.
    bool watching = referred != nullptr;

    while (done_read < total) {
        const std::uint64_t len = std::min<std::uint64_t>(buffer_size, total - done_read);
        const long got_piece = read(buffer.data(), len, src_pos + done_read);
        if (got_piece == 0)
            throw exception_read_failed("Error reading object data from file: EOF reached.");
        if (got_piece < 0) {
            const int error = errno;
            throw exception_read_failed("Error reading object data from file: " + stored_error_text(error));
        }
        if (std::uint64_t(got_piece) != len)
            throw exception_read_failed(h.id, done_read, len, total);
        const long put = write(buffer.data(), len, dst_pos);
        if (put != long(len))
            throw exception_write_failed(h.id, dst_pos, len, total);
        dst_pos += len;

        if (!take(done_read, len) && watching) {
            if (stop_after_referrals)
                return;
            watching = false;
        }
        done_read += len;
        done_written += std::uint64_t(put);
    }
    if (done_read != done_written)
        throw exception_read_failed(
            fmt::format("Not same number of bytes written as read, read: {}, written: {}", std::int64_t(done_read),
                        std::int64_t(done_written)));
}

} // namespace trel
