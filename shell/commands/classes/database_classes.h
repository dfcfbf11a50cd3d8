#pragma once
// The classes of the connected database as the class commands show them:
// one entry per stored version (serializer id) with the descriptions of the
// class and of the types it uses, sorted by class id and then serializer id,
// so that listings come out the same on every run.

#include <vector>

#include "rfx/types/type_desc_mapping.h"

namespace trel {
class odb;
class type_desc_class;
} // namespace trel

namespace orvane_admin {

// Loads nothing: the caller loads the types first. Versions whose
// descriptions the client library does not hold are left out.
std::vector<trel::type_desc_mapping> database_classes(trel::odb& db);

// The entry's description of its own class; null when the set lacks it.
const trel::type_desc_class* description_of(const trel::type_desc_mapping& entry);

} // namespace orvane_admin
