/*
 * The defaults for the listed calls pass the record's object to the plain virtuals, so a model
 * overriding only those still gets both.
 */
#include "rfx/objects/object_model.h"

#include "rfx/objects/object_list.h"

namespace trel {

const object_meta* object_model::do_externalize_listed(const obj_info& info) { return do_externalize(info.object); }

void object_model::record_prepared_listed(const obj_info& info, const record_digest& digest)
{
    record_prepared(info.object, digest);
}

} // namespace trel
