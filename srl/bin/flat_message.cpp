/*
 * Lays out a library of one record directly in a string, and recognises that same shape at the
 * front of a stream. A writer reserves the header space when constructed, appends the body fields
 * and encodes the headers over that space in finish(), which therefore comes last and once. On the
 * reading side peek() checks the buffered bytes, a body_reader walks the body they hold, and
 * take() consumes the message. The result of peek() points at those bytes and copies none of the
 * body, so the body has to be read before the stream is used again.
 */
#include "srl/bin/flat_message.h"

#include <array>
#include <cstring>

#include "srl/bin/buffered_input.h"
#include "srl/bin/object_record.h"
#include "srl/bin/record_layout.h"

namespace trel::flat_message {

namespace {

constexpr std::size_t library_size = std::size_t(record_layout::library_header_size);
constexpr std::size_t ids_offset = std::size_t(record_layout::ids_offset);
constexpr std::size_t footer_size = std::size_t(record_layout::footer_size);
constexpr std::uint32_t footer = 0xFFFFFFFFu;

} // namespace

writer::writer(std::string& out, const srl_id& srl, const obj_id& id)
    : _out(out), _start(out.size()), _srl(srl), _id(id)
{
    // The headers are laid out in finish(), once the body's size is known.
    _out.resize(_start + library_size + ids_offset);
}

// Three ids take 32 bytes: 8 for the count and 8 for each id. The string grows once for the whole
// run instead of once per id.
void writer::ids(const std::vector<obj_id>& v)
{
    i64(std::int64_t(v.size()));
    const std::size_t at = _out.size();
    _out.resize(at + 8 * v.size());
    // Taken after the resize, which may move the string's storage.
    char* p = _out.data() + at;
    for (const obj_id& id : v) {
        const std::uint64_t value = id.value();
        std::memcpy(p, &value, sizeof value);
        p += sizeof value;
    }
}

void writer::finish()
{
    // Measured before the footer goes in, so it counts the body alone: after one u64 and an empty
    // id list it is 16.
    const std::int64_t body = std::int64_t(_out.size() - _start - library_size - ids_offset);
    put(&footer, sizeof footer);
    const srl_bin_priv::record_head head = srl_bin_priv::record_head::laid_out(_srl, _id, obj_version(), 0, body);
    srl_bin_priv::object_library_header library;
    library._object_count = 1;
    library._total_size = head.total_size();
    // Both earlier appends and the footer may have reallocated the string, so the address is
    // formed only here from the saved offset.
    char* at = _out.data() + _start;
    library.encode(at);
    head.encode(at + library_size);
    // The eight bytes after the head hold zero for "no referred ids"; peek() reads the same place
    // and turns down any other value.
    const std::int64_t none = 0;
    std::memcpy(at + library_size + record_layout::head_size, &none, sizeof none);
}

std::optional<found> peek(std::istream& is)
{
    const char* bytes = buffered_input::peek(is, library_size + ids_offset);
    if (!bytes && is.good() && is.rdbuf()->in_avail() <= 0) {
        // Nothing has come yet: the first bytes to come are waited for, as
        // the read would wait for them.
        is.peek();
        // A second failure is final: if the bytes that came do not cover both headers, the message
        // is left to the general reader.
        bytes = buffered_input::peek(is, library_size + ids_offset);
    }
    if (!bytes)
        return std::nullopt;
    srl_bin_priv::object_library_header library(0);
    library.decode(bytes);
    srl_bin_priv::record_head head;
    head.decode(bytes + library_size);
    std::int64_t referred = -1;
    std::memcpy(&referred, bytes + library_size + record_layout::head_size, sizeof referred);
    // The one shape taken here; every other goes to the general reader,
    // which also says what is wrong with it.
    if (!library.is_library() || library._library_version[0] != 0 || library._object_count.value() != 1 ||
        !head.id_block.is_object() || head.id_block._header_version[0] != 0 || head.layout_fault() ||
        library._total_size.value() != head.total_size() || referred != 0 ||
        head.ix_object() != record_layout::ids_offset)
        return std::nullopt;
    // The headers have passed, so the whole message is now asked for. One that is only partly
    // buffered gives no result and stays in the stream.
    const std::size_t size = library_size + std::size_t(head.total_size());
    bytes = buffered_input::peek(is, size);
    if (!bytes)
        return std::nullopt;
    std::uint32_t end = 0;
    // The head's total size includes the footer, which makes it the last bytes of the message.
    std::memcpy(&end, bytes + size - footer_size, sizeof end);
    if (end != footer)
        return std::nullopt;
    found f;
    f.srl = head.header._srl_id;
    f.body = bytes + library_size + ids_offset;
    f.body_size = std::size_t(head.body_size());
    f.size = size;
    return f;
}

void take(std::istream& is, const found& message) { buffered_input::take(is, message.size); }

bool body_reader::get(void* p, std::size_t n)
{
    // Compares against what is left instead of advancing _at first, so a large n cannot push the
    // pointer past the end.
    if (std::size_t(_end - _at) < n)
        return false;
    std::memcpy(p, _at, n);
    _at += n;
    return true;
}

bool body_reader::ids(std::vector<obj_id>& v)
{
    const char* const start = _at;
    std::int64_t count = 0;
    // Dividing the remaining bytes avoids overflow from multiplying the count, and bounds the
    // reserve below: with 20 bytes left, a count of 3 is refused because only 2 ids fit.
    if (!i64(count) || count < 0 || std::uint64_t(count) > std::uint64_t(_end - _at) / 8) {
        // Reading the count has already moved _at, so it is put back to keep the promise that a
        // failed read takes nothing; v is still unchanged here.
        _at = start;
        return false;
    }
    v.clear();
    v.reserve(std::size_t(count));
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint64_t value = 0;
        std::memcpy(&value, _at, sizeof value);
        _at += sizeof value;
        v.push_back(obj_id(value));
    }
    return true;
}

} // namespace trel::flat_message
