#pragma once
// The classes of the connected database as the class commands show them:
// one entry per stored version (serializer id) with the descriptions of the
// class and of the types it uses, sorted by class id and then serializer id,
// so that listings come out the same on every run.

#include <map>
#include <vector>

#include "rfx/descriptors/cls_id.h"
#include "rfx/srl_id.h"
#include "rfx/types/type_desc_mapping.h"

namespace trel {
class odb;
class type_desc_class;
} // namespace trel

namespace orvane_admin {

// Loads nothing: the caller loads the types first. Versions whose
// descriptions the client library does not hold are left out.
std::vector<trel::type_desc_mapping> database_classes(trel::odb& db);

// Every class the shell holds a serializer for, each with the ids of its
// serializers in ascending order: the classes of the database (the caller
// loads its types first) and the shell's own classes it has serializers of.
std::map<trel::cls_id, std::vector<trel::srl_id>> serialized_classes(trel::odb& db);

// The entry's description of its own class; null when the set lacks it.
const trel::type_desc_class* description_of(const trel::type_desc_mapping& entry);

} // namespace orvane_admin
