/*
 * Lists the fields of an object's metadata record for its reflected member table and defines the
 * constructor that fills all of them in one call.
 */
#include "server/types/object_meta_data.h"

#include <utility>

namespace trel {

cls<object_meta_data> object_meta_data::kmv_class{"trel::object_meta_data"};

void object_meta_data::kmv_class_init(cls<object_meta_data>& c)
{
    c.member(&object_meta_data::_id, "_id");
    c.member(&object_meta_data::_cls_id, "_cls_id");
    c.member(&object_meta_data::_version, "_version");
    c.member(&object_meta_data::_stored_version, "_stored_version");
    // This and _deleted are registered ahead of the four times, although the class declares them
    // after; sorting the calls by declaration would change the text formats.
    c.member(&object_meta_data::_mtxid, "_mtxid");
    c.member(&object_meta_data::_deleted, "_deleted");
    c.member(&object_meta_data::_atime, "_atime");
    c.member(&object_meta_data::_ctime, "_ctime");
    c.member(&object_meta_data::_mtime, "_mtime");
    c.member(&object_meta_data::_dtime, "_dtime");
    c.member(&object_meta_data::_referenced_objects, "_referenced_objects");
}

// The four times share one type, so the compiler does not notice swapped arguments: pass access,
// creation, change, deletion.
object_meta_data::object_meta_data(const obj_id& id, const cls_id& type, obj_version version,
                                   obj_version stored_version, time_point atime, time_point ctime, time_point mtime,
                                   time_point dtime, std::uint64_t mtxid, bool deleted,
                                   std::vector<obj_id>&& referenced)
    : _id(id), _cls_id(type), _version(version), _stored_version(stored_version), _atime(atime), _ctime(ctime),
      _mtime(mtime), _dtime(dtime), _mtxid(mtxid), _deleted(deleted), _referenced_objects(std::move(referenced))
{
}

} // namespace trel
