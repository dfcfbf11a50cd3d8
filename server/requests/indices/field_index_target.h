#pragma once
// The field index a delete, modify or rebuild request addresses, found
// before anything changes, and the lists that their pattern forms act on.
// An index is acted on by its owner and its own stored path, never by a
// kept pointer: another connection may delete the index between finding
// and acting.

#include <string>
#include <vector>

#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"

namespace trel {

class ObjectDB;
class TypeIndex;

namespace index_requests {

struct field_index_target {
    TypeIndex* owner = nullptr;
    // The path the owner keeps the index under.
    field_name path;
    // As a success line describes it.
    std::string description;
};

// The single form: the type index of the class (exception_typeindex_not_found
// without one) and its field index that names the field
// (exception_index_not_found, "Field index not found: <class>::<field>",
// without one).
field_index_target find_field_index(ObjectDB& db, const cls_id& type, const field_name& field);

// The pattern form: every field index whose path or value type the pattern
// matches as a whole, in the database's order.
std::vector<field_index_target> match_field_indices(ObjectDB& db, const std::string& pattern);

// Whether the owner still keeps an index under the path.
bool still_there(const field_index_target& target);

} // namespace index_requests
} // namespace trel
