#pragma once
// A byte position in a stream, reflected so that stored records can carry
// positions as ordinary members (one signed 64-bit value).

#include <cstdint>
#include <ios>

#include "rfx/descriptors/cls_fwd.h"

namespace trel {

class kmv_stream_pos {
public:
    kmv_stream_pos() = default;
    kmv_stream_pos(std::int64_t pos) : _pos(pos) {}
    kmv_stream_pos(std::streampos pos) : _pos(static_cast<std::streamoff>(pos)) {}

    std::int64_t value() const { return _pos; }
    // With a zero conversion state; -1 stays the streams' failure position.
    operator std::streampos() const { return std::streampos(std::streamoff(_pos)); }

    static void kmv_class_init(cls<kmv_stream_pos>& c);
    static cls<kmv_stream_pos> kmv_class; // "trel::kmv_stream_pos"

private:
    std::int64_t _pos = 0;
};

} // namespace trel
