// The name index: object names mapped to object ids, stored in the database
// as the ExIndex object and committed by every change.

#include "database/ObjectDB.h"
#include "database/ObjectDB_DOMInterface.h"
#include "database/ObjectDB_config.h"
#include "database/local_odb.h"

namespace trel {

obj_id ObjectDB::get_objid(const object_name& name) const
{
    std::lock_guard l(_catalogue_mutex);
    return _ex_index->get_objid(name);
}

std::map<object_name, obj_id> ObjectDB::names() const
{
    std::lock_guard l(_catalogue_mutex);
    return _ex_index->name_mapping();
}

void ObjectDB::set_objid(const object_name& name, const obj_id& id) { name_mapping({{name, id}}); }

void ObjectDB::name_mapping(const std::map<object_name, obj_id>& names)
{
    // The map changes and is committed under the one lock of the database's
    // own client: the commit writes the map while no other thread changes
    // it, and a lookup sees the old or the new id of a name. A failed
    // commit leaves the names set in memory; the next commit stores them.
    std::lock_guard l(_catalogue_mutex);
    _ex_index->set_objids(names);
    local_odb& dom = *_dom_interface->dom();
    const obj_ref index(&ExIndex::kmv_class, _ex_index);
    dom.updated(index);
    dom.commit(index);
}

} // namespace trel
