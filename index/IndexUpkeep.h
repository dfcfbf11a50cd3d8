#pragma once
// The index upkeep of one committed transaction, as the database object runs
// it from update_indices and indices_erase: each object goes into (or out
// of) the type index of its record's class, all under one
// index_upkeep_lock, so that the transaction's upkeep is one step for every
// reader of the indices (IndexHost.h).

#include <functional>
#include <vector>

#include "rfx/descriptors/cls_id.h"

namespace trel {

class IndexHost;
class TypeIndex;
struct object_tx_details;

// The type index of a class, or null when it has none (the object is then
// left out). Called before any type index is locked.
using type_index_lookup = std::function<TypeIndex*(const cls_id& type)>;

// With erased false, every entry whose newest version is not deleted is
// inserted; with erased true, every entry whose newest version is deleted is
// erased. An entry whose serializer the database does not know is logged
// and left out. Every entry is tried; the first failure is raised after.
void apply_index_upkeep(IndexHost& host, const type_index_lookup& index_of,
                        const std::vector<object_tx_details*>& entries, bool erased);

} // namespace trel
