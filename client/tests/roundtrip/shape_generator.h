#pragma once
// Generated databases for the backup round trip: from one seed, classes of
// random shape known only from their descriptions, in one to three stored
// versions each, the objects of every version with random values, and
// object names. The same seed gives the same database in any process.
//
// Shapes: every primitive, narrow and wide strings, fixed-size arrays of
// numbers, strings, classes and arrays, sequences and maps of numbers,
// strings, classes and arrays (map keys too), embedded classes three levels
// deep, bases (with bases of their own), raw pointers and smart references
// to objects of the database (cycles and self references among them), to
// none, and to objects that do not exist. Values: the awkward ones of each
// type (extremes, -0.0, NaNs with sign and payload, subnormals, texts with
// quotes, escapes, control characters, bytes that are no UTF-8, wide
// characters that are no Unicode) beside random ones.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/tests/roundtrip/value_tree.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/objects/obj_id.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"

namespace roundtrip {

// One stored version of a class: its description in the set that describes
// every type it uses.
struct class_version {
    std::string cls;
    trel::cls_version version;
    std::shared_ptr<const trel::type_desc_set> set;
    const trel::type_desc_class* desc = nullptr;
};

struct stored_object {
    // Index into world::versions.
    std::size_t version;
    object_value values;
};

struct world {
    std::uint64_t seed = 0;
    // In the order they are defined.
    std::vector<class_version> versions;
    // In the order they are committed; each commit ends after the objects
    // counted by commits.
    std::vector<stored_object> objects;
    std::vector<std::size_t> commits;
    std::map<std::string, trel::obj_id> names;
    // Ids referred to that no object has.
    std::set<trel::obj_id> dangling;
};

// The database of the seed. Class ids are unique to the seed.
world generate(std::uint64_t seed);

// How many classes, versions, objects and names, for a message.
std::string summary(const world& w);

} // namespace roundtrip
