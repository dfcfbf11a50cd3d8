#pragma once
// The values of one object as a tree, compared bit for bit: what a
// generator means an object to hold, and what a run-time object holds as
// its layout hands it out (format events). The two are made by different
// code (a run-time object is filled through its layout nodes and read back
// through its layout walk), so that a value lost, moved or changed on any
// way between them shows as a difference.
//
// Numbers keep the bytes of their value (a long double the ten that hold
// it), so -0.0, NaN payloads and signs compare exactly; texts their bytes;
// wide texts their code units; pointers and smart references their target
// id and their kind.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rfx/descriptors/cls_version.h"
#include "rfx/objects/obj_id.h"

namespace trel {
class ext_node;
class internalized_instance;
class internalized_object;
} // namespace trel

namespace roundtrip {

struct value {
    enum class kind { number, text, wide, pointer, smartref, object, sequence, map };
    kind what = kind::number;
    // number: the primitive's type id ("trel::sint32").
    std::string type;
    // number: the value's bytes; text: the text; wide: the code units'
    // bytes.
    std::string bytes;
    trel::obj_id id;
    // object: the members by key, bases' first ("Base::m", as a text
    // backup keys them), in the order of the layout walk.
    std::vector<std::pair<std::string, value>> members;
    // sequence: the items; map: key, value, key, value, ...
    std::vector<value> items;

    bool operator==(const value&) const = default;
};

struct object_value {
    trel::obj_id id;
    std::string cls;
    trel::cls_version version;
    value body;

    bool operator==(const object_value&) const = default;
};

// One line per value, indented by depth: for a failure message.
std::string print(const object_value& o);
// The first place where two objects differ, in words; empty when equal.
std::string first_difference(const object_value& want, const object_value& got);

// The object's values as its layout walk hands them out.
object_value read_object(const trel::internalized_instance& instance);

// Puts v into the value laid out by node in block, through the layout
// nodes alone. v must have the shape of node (a generator's value for it).
void fill(const trel::ext_node& node, const trel::internalized_object& block, const value& v);
// Fills a run-time object laid out by its class's layout.
void fill(trel::internalized_instance& instance, const value& body);

} // namespace roundtrip
