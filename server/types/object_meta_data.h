#pragma once
// What a client is told about a stored object besides its contents: ids,
// versions, the times of its last access, creation, change and deletion, the
// transaction that last changed it, whether it is deleted, and the ids its
// contents refer to. A wire class: select-meta replies carry sequences of it.
//
// The binary body lists the fields in the order they are declared here; the
// member table (and so the text formats) lists "_mtxid" and "_deleted" before
// the four times. Both orders are part of the stored and wire format.

#include <cstdint>
#include <vector>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_version.h"
#include "rfx/types/type_name.h"

namespace trel {

class object_meta_data {
public:
    static cls<object_meta_data> kmv_class; // "trel::object_meta_data"
    static void kmv_class_init(cls<object_meta_data>& c);

    // No object, empty class id, versions 0, times at the epoch, no transaction.
    object_meta_data() = default;
    // The vector is moved in; the caller's is left empty.
    object_meta_data(const obj_id& id, const cls_id& type, obj_version version, obj_version stored_version,
                     time_point atime, time_point ctime, time_point mtime, time_point dtime, std::uint64_t mtxid,
                     bool deleted, std::vector<obj_id>&& referenced);

    bool operator==(const object_meta_data&) const = default;

    obj_id _id;
    cls_id _cls_id;
    obj_version _version;
    obj_version _stored_version;
    time_point _atime{};
    time_point _ctime{};
    time_point _mtime{};
    time_point _dtime{};
    std::uint64_t _mtxid = 0;
    bool _deleted = false;
    std::vector<obj_id> _referenced_objects;
};

} // namespace trel
