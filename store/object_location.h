#pragma once
// Where one stored version of an object is and what it is: the record's
// position and size in "store.tsf", the ids it refers to, its serializer id,
// the object's version, the body offset and the flags (bit 0: deleted).

#include <cstdint>

#include "rfx/kmv_stream_pos.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_version.h"
#include "rfx/objects/object_size.h"
#include "rfx/containers/fixed_vector.h"
#include "srl/srl_id.h"

namespace trel {

struct object_location {
    kmv_stream_pos pos;
    object_size size;
    fixed_vector<obj_id, unsigned long> refs;
    srl_id srl;
    obj_version version;
    std::int64_t ix_object = 0;
    std::int16_t flags = 0;

    bool deleted() const { return (flags & 1) != 0; }

    // The record inside the mapped data file whose first byte is data.
    const char* object(const char* data) const { return data + pos.value(); }
    // Its body: the record's start plus the record's own body offset, the
    // signed 64-bit value at byte 28.
    const char* srl_object(const char* data) const;
};

} // namespace trel
