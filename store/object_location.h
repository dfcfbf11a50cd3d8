#pragma once
// Where one stored version of an object is and what it is: the record's
// position and size in "store.tsf", the ids it refers to, its serializer id,
// the object's version and the flags (bit 0: deleted).
//
// The store holds one per version of every object it has met, so it is kept
// small: the serializer id is the address of a copy shared by all versions
// (srl_id_pool.h), an empty referred-id list holds no block, and the body
// offset is not kept, since the record itself holds it at byte 28.

#include <cstdint>

#include "rfx/containers/fixed_vector.h"
#include "rfx/kmv_stream_pos.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_version.h"
#include "rfx/objects/object_size.h"
#include "store/srl_id_pool.h"

namespace trel {

struct object_location {
    kmv_stream_pos pos;
    object_size size;
    fixed_vector<obj_id, unsigned long> refs;
    pooled_srl_id srl;
    obj_version version;
    std::int16_t flags = 0;

    bool deleted() const { return (flags & 1) != 0; }

    // The record inside the mapped data file whose first byte is data.
    const char* object(const char* data) const { return data + pos.value(); }
    // Its body: the record's start plus the record's own body offset, the
    // signed 64-bit value at byte 28.
    const char* srl_object(const char* data) const;
};

} // namespace trel
