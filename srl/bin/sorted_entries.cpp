/*
 * Tells a writer whether a container's own order is repeatable or its entries must first go
 * through sorted_entries.
 */
#include "srl/bin/sorted_entries.h"

#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_sequence_base.h"

namespace trel {

namespace {

// Pointers and obj_ref order by address.
bool orders_by_address(const cls_base* key) { return key && (key->is_pointer() || key->is_objref()); }

} // namespace

// A plain sequence passes even with pointer items, since position orders it.
bool keeps_stored_order(const cls_sequence_base& set) { return !set.is_set() || !orders_by_address(set.get_item_t()); }

bool keeps_stored_order(const cls_map_base& map) { return !map.is_hashed() && !orders_by_address(map.get_key_t()); }

} // namespace trel
