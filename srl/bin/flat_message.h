#pragma once
// Messages of one record that points nowhere, written and read as bytes laid
// out by hand: the library header, the record's head with no referred id,
// a body the caller lays out field by field, and the footer. The bytes are
// those the graph writer writes for the same object under the same id; the
// reader takes only a library of exactly that shape, found whole in the
// stream's buffer, and leaves anything else to the general reader.
//
// Small requests and replies go back and forth on every commit and fetch:
// the reflective serializer spent more on their envelope than on the
// objects they carry.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "rfx/objects/obj_id.h"
#include "rfx/srl_id.h"

namespace trel::flat_message {

// Appends one library of one record to out.
class writer {
public:
    // The record of serializer srl under id, version 0, no referred ids;
    // the body follows through the calls below, then finish().
    writer(std::string& out, const srl_id& srl, const obj_id& id);

    void u64(std::uint64_t v) { put(&v, sizeof v); }
    void i64(std::int64_t v) { put(&v, sizeof v); }
    void u32(std::uint32_t v) { put(&v, sizeof v); }
    // A sequence of ids: its count, then each id.
    void ids(const std::vector<obj_id>& v);
    // Fills in the sizes and appends the footer.
    void finish();

private:
    void put(const void* p, std::size_t n) { _out.append(static_cast<const char*>(p), n); }

    std::string& _out;
    std::size_t _start;
    srl_id _srl;
    obj_id _id;
};

// One message found whole in a stream's buffer.
struct found {
    srl_id srl;
    const char* body = nullptr;
    std::size_t body_size = 0;
    // The library's bytes, header included.
    std::size_t size = 0;
};

// The next message on is, when its buffer holds all of it and it is a
// library of one record with no referred id, laid out as writers lay it
// out (docs/binary-format.md); nothing is taken from the stream. Waits for
// the first bytes when the buffer is empty, as a read would.
std::optional<found> peek(std::istream& is);
// Takes the message peek found from the stream.
void take(std::istream& is, const found& message);

// Reads a body field by field; every read is false, with nothing taken,
// once the body holds fewer bytes than the field needs.
class body_reader {
public:
    explicit body_reader(const found& message) : _at(message.body), _end(message.body + message.body_size) {}

    bool u64(std::uint64_t& v) { return get(&v, sizeof v); }
    bool i64(std::int64_t& v) { return get(&v, sizeof v); }
    bool u32(std::uint32_t& v) { return get(&v, sizeof v); }
    // A sequence of ids whose count the body's bytes bear out.
    bool ids(std::vector<obj_id>& v);
    bool at_end() const { return _at == _end; }

private:
    bool get(void* p, std::size_t n);

    const char* _at;
    const char* _end;
};

} // namespace trel::flat_message
