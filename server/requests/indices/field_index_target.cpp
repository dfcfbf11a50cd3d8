/*
 * Resolves what a request addresses, one class and field or a pattern, into records of owner,
 * stored path and description that stay usable after the locks are released.
 */
#include "server/requests/indices/field_index_target.h"

#include <shared_mutex>

#include "error/server_exceptions.h"
#include "index/FieldIndex.h"
#include "database/ObjectDB.h"
#include "index/TypeIndex.h"
#include "server/requests/indices/index_requests.h"

namespace trel::index_requests {

field_index_target find_field_index(ObjectDB& db, const cls_id& type, const field_name& field)
{
    TypeIndex* t = db.type_index(type);
    if (!t)
        throw exception_typeindex_not_found(type);
    // Path and description are copied out while this lock is held; f is not used afterwards.
    std::shared_lock l(t->lock());
    const FieldIndex* f = t->field_index(field);
    if (!f)
        throw exception_index_not_found("Field index not found: " + named(type, field));
    // The index's own path is returned, not the caller's spelling, because still_there looks it up
    // as a key.
    return {t, f->fieldname(), described(*f)};
}

std::vector<field_index_target> match_field_indices(ObjectDB& db, const std::string& pattern)
{
    std::vector<field_index_target> found;
    // The walk holds the database's catalogue lock: it only records.
    db.apply_to_field_index(pattern, [&found](FieldIndex* f) {
        found.push_back({f->type_index(), f->fieldname(), described(*f)});
    });
    return found;
}

bool still_there(const field_index_target& target)
{
    std::shared_lock l(target.owner->lock());
    return target.owner->field_indices().contains(target.path);
}

} // namespace trel::index_requests
