/*
 * Lays out, encodes, decodes and checks the fixed parts of a library and of its records. A writer
 * gets a filled head from laid_out() and turns it into bytes with encode(); a reader decodes the
 * bytes and asks layout_fault() whether the offsets have the form laid_out() gives. The
 * kmv_class_init functions describe the same fields to the class serializers, so the field order
 * there and the hand-written offsets here have to change together.
 */
#include "srl/bin/object_record.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

namespace trel {

srl_bin_priv::object_library_header::object_library_header()
    : _library_id{'L', 'I', 'B'}, _library_version{0}
{
}

srl_bin_priv::object_library_header::object_library_header(int)
    : _library_id{'0', '0', '0'}, _library_version{0}
{
}

// The id has no terminating zero, so exactly three bytes are compared; a string comparison would
// run on into the version byte.
bool srl_bin_priv::object_library_header::is_library() const { return std::memcmp(_library_id, "LIB", 3) == 0; }

void srl_bin_priv::object_library_header::kmv_class_init(trel::cls<object_library_header>& c)
{
    c.member(&object_library_header::_library_id, "_library_id");
    c.member(&object_library_header::_library_version, "_library_version");
    c.member(&object_library_header::_object_count, "_object_count");
    c.member(&object_library_header::_total_size, "_total_size");
}

trel::cls<srl_bin_priv::object_library_header> srl_bin_priv::object_library_header::kmv_class{
    "trel::srl_bin_priv::object_library_header"};

srl_bin_priv::object_header_id::object_header_id() : _header_id{'K', 'M', 'V'}, _header_version{0} {}

bool srl_bin_priv::object_header_id::is_object() const { return std::memcmp(_header_id, "KMV", 3) == 0; }

void srl_bin_priv::object_header_id::kmv_class_init(trel::cls<object_header_id>& c)
{
    c.member(&object_header_id::_header_id, "_header_id");
    c.member(&object_header_id::_header_version, "_header_version");
    c.member(&object_header_id::_header_size, "_header_size");
    c.member(&object_header_id::_total_size, "_total_size");
}

trel::cls<srl_bin_priv::object_header_id> srl_bin_priv::object_header_id::kmv_class{
    "trel::srl_bin_priv::object_header_id"};

// In stored order these are three 8-byte positions, the 32-byte serializer id, the 8-byte object
// id and the 4-byte version: 24 + 32 + 8 + 4 = 68 bytes.
void srl_bin_priv::object_header::kmv_class_init(trel::cls<object_header>& c)
{
    c.member(&object_header::_ix_referred_objects, "_ix_referred_objects");
    c.member(&object_header::_ix_object, "_ix_object");
    c.member(&object_header::_ix_crc, "_ix_crc");
    c.member(&object_header::_srl_id, "_srl_id");
    c.member(&object_header::_object_id, "_object_id");
    c.member(&object_header::_object_version, "_object_version");
}

trel::cls<srl_bin_priv::object_header> srl_bin_priv::object_header::kmv_class{"trel::srl_bin_priv::object_header"};

// _targets is left out on purpose of storage: it holds live addresses, and just the ids go into
// the record.
void srl_bin_priv::object_referrals::kmv_class_init(trel::cls<object_referrals>& c)
{
    c.member(&object_referrals::_referred_objectids, "_referred_objectids");
}

// The stored class id says "references".
trel::cls<srl_bin_priv::object_referrals> srl_bin_priv::object_referrals::kmv_class{
    "trel::srl_bin_priv::object_references"};

void srl_bin_priv::object_footer::kmv_class_init(trel::cls<object_footer>& c)
{
    c.member(&object_footer::_crc, "_crc");
}

trel::cls<srl_bin_priv::object_footer> srl_bin_priv::object_footer::kmv_class{"trel::srl_bin_priv::object_footer"};

namespace {

// Numbers stored little-endian, whatever the machine's order.
template <class T>
char* head_put(char* at, T value)
{
    using U = std::make_unsigned_t<T>;
    // Unsigned, so that the shifts below bring in zeros for negative values too.
    U u = static_cast<U>(value);
    // Lowest byte first: a 4-byte 0x1234 becomes 34 12 00 00.
    for (std::size_t i = 0; i < sizeof(T); ++i, u = U(u >> 8))
        at[i] = static_cast<char>(u & 0xFF);
    // The position after the number, so that calls can be chained.
    return at + sizeof(T);
}

template <class T>
T head_get(const char* at)
{
    using U = std::make_unsigned_t<T>;
    U u = 0;
    // Every record is taken apart here: on a little-endian machine the
    // stored bytes are the value as it stands, one load instead of a loop.
    if constexpr (std::endian::native == std::endian::little) {
        // Copied rather than read through a cast pointer, because the fields need not be aligned:
        // the first size in a header starts at byte 4.
        std::memcpy(&u, at, sizeof u);
    } else {
        // Runs from the last stored byte to the first, so the first ends up lowest: 34 12 00 00
        // gives 0x1234 again.
        for (std::size_t i = sizeof(T); i-- > 0;)
            u = U((u << 8) | static_cast<unsigned char>(at[i]));
    }
    return static_cast<T>(u);
}

} // namespace

void srl_bin_priv::object_library_header::encode(char* out) const
{
    std::memcpy(out, _library_id, 3);
    out[3] = _library_version[0];
    // The inner call puts the count at byte 4 and returns byte 12, where the total goes; the
    // header ends at byte 20. The width written is that of the type value() returns, which must
    // stay 8 bytes to match decode().
    head_put(head_put(out + 4, _object_count.value()), _total_size.value());
}

void srl_bin_priv::object_library_header::decode(const char* in)
{
    std::memcpy(_library_id, in, 3);
    _library_version[0] = in[3];
    _object_count = head_get<std::int64_t>(in + 4);
    _total_size = head_get<std::int64_t>(in + 12);
}

// Every offset follows from n and body_size. With 3 ids and a 40-byte body, the body starts 24
// bytes after ids_offset, the footer 64 bytes after it, and the record ends 68 bytes after it. The
// id bytes and version keep what the default constructor gave them.
srl_bin_priv::record_head srl_bin_priv::record_head::laid_out(const srl_id& srl, const obj_id& id,
                                                              const obj_version& version, std::uint64_t n,
                                                              std::int64_t body_size)
{
    record_head h;
    const std::int64_t ix_object = record_layout::ids_offset + std::int64_t(8 * n);
    h.id_block._header_size = record_layout::object_header_size;
    h.id_block._total_size = ix_object + body_size + record_layout::footer_size;
    h.header._ix_referred_objects = record_layout::head_size;
    h.header._ix_object = ix_object;
    h.header._ix_crc = ix_object + body_size;
    h.header._srl_id = srl;
    h.header._object_id = id;
    h.header._object_version = version;
    return h;
}

// The caller provides 88 bytes. The fields start at 0 (id and version), 4, 12, 20, 28, 36, 44
// (serializer id), 76 (object id) and 84 (object version).
void srl_bin_priv::record_head::encode(char* out) const
{
    std::memcpy(out, id_block._header_id, 3);
    out[3] = id_block._header_version[0];
    char* at = out + 4;
    at = head_put(at, id_block._header_size.value());
    at = head_put(at, id_block._total_size.value());
    at = head_put(at, header._ix_referred_objects.value());
    at = head_put(at, header._ix_object.value());
    at = head_put(at, header._ix_crc.value());
    std::memcpy(at, header._srl_id.bytes(), srl_id::size);
    at += srl_id::size;
    at = head_put(at, header._object_id.value());
    head_put(at, header._object_version.value());
}

// After this call total_size() can be used, though the object header is not decoded yet. The id
// bytes are copied as they come; is_object() tells whether they mark a record.
void srl_bin_priv::record_head::decode_id_block(const char* in)
{
    std::memcpy(id_block._header_id, in, 3);
    id_block._header_version[0] = in[3];
    id_block._header_size = head_get<std::int64_t>(in + 4);
    id_block._total_size = head_get<std::int64_t>(in + 12);
}

// Offsets count from the end of the id block: the serializer id at 24 here is byte 44 of the
// record, where encode() put it.
void srl_bin_priv::record_head::decode_object_header(const char* in)
{
    header._ix_referred_objects = head_get<std::int64_t>(in);
    header._ix_object = head_get<std::int64_t>(in + 8);
    header._ix_crc = head_get<std::int64_t>(in + 16);
    std::array<std::uint8_t, srl_id::size> srl;
    std::memcpy(srl.data(), in + 24, srl_id::size);
    header._srl_id = srl_id(srl);
    header._object_id = obj_id(head_get<std::uint64_t>(in + 56));
    header._object_version = head_get<std::int32_t>(in + 64);
}

// Reports the first mismatch found. It looks at neither the id bytes nor the stored count of
// referred ids, and cannot tell whether total bytes are really there. After a null result
// body_size() is not negative and id_count() is exact.
const char* srl_bin_priv::record_head::layout_fault() const
{
    const std::int64_t total = id_block._total_size.value();
    const std::int64_t ix_referred = header._ix_referred_objects.value();
    const std::int64_t ix_object = header._ix_object.value();
    const std::int64_t ix_crc = header._ix_crc.value();
    if (id_block._header_size.value() != record_layout::object_header_size)
        return "header size is not 68";
    if (total < record_layout::min_record_size)
        return "record size out of range";
    if (ix_referred != record_layout::head_size)
        return "referred ids do not follow the header";
    // The lower bound is tested first, so the difference is never negative when the remainder is
    // taken. A body 24 bytes after ids_offset leaves room for 3 ids; one 20 bytes after it is
    // refused.
    if (ix_object < record_layout::ids_offset || (ix_object - record_layout::ids_offset) % 8 != 0)
        return "body offset does not fit the referred ids";
    // total is at least the smallest record here: total - footer cannot
    // overflow, where ix_crc + footer could.
    if (ix_crc < ix_object || ix_crc != total - record_layout::footer_size)
        return "footer offset does not fit the record size";
    return nullptr;
}

} // namespace trel
