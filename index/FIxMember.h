#pragma once
// Which member a field name reaches in the records of one serializer, and
// whether queries and indices can reach its values.
//
// A field index holds values of one class for every object: the member's
// value, or each item of a sequence (vector, list, set) of them, where a
// value is a number, a text, an object id, or the target id of a pointer or
// reference. A member holding an object id (obj_id) is stored as an
// embedded value whose one leaf is "_id", an unsigned 64-bit number; its
// values are object ids, as are the items of a sequence of them.
//
// Everything else is refused with the reason: wide texts, time points,
// maps, fixed-size arrays (stored as one run of leaves per item, all under
// the array's path), containers of objects of a class or of containers, and
// members holding an object of a class (whose members are what a query
// compares).

#include <string>

#include "rfx/field_name.h"

namespace trel {

class cls_base;
class srl_bin_node;
class srl_bin_node_class;

struct fix_member {
    enum class found : unsigned char {
        // No node of the serializer is named so.
        none,
        // A member whose values an index holds.
        values,
        // A member no index holds; `refusal` says why.
        refused,
    };
    found what = found::none;
    // The member's path as the serializer names it; for an object id held
    // as a member, the path of the member itself (its leaf's without "._id").
    field_name path;
    // The class of the values: a number, a text or obj_id.
    const cls_base* value_class = nullptr;
    // Why the member cannot be queried or indexed, worded to follow "it" or
    // "its values", for example "it is a map".
    std::string refusal;
};

// Raises exception_ambiguous_fieldname when the name reaches several
// members, and the registry's failure for a value class it does not know.
fix_member fix_resolve_member(const srl_bin_node_class& serializer, const field_name& name);

// Whether the path names the member itself: the name ends it at a
// separator. A name that ends earlier names a member holding an object of a
// class (or an object id) of which the path is a leaf.
bool fix_ends_path(const field_name& path, const field_name& name);

} // namespace trel
