#pragma once
// Descriptions that go with stored serializers. A database learns a class
// from the serializers its clients commit with, and keeps descriptions only
// of the classes clients define; whoever must read its objects without the
// compiled class (a backup, a shell) needs a description that builds the
// very serializer the records name.

#include <memory>
#include <optional>

#include "rfx/descriptors/cls_version.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"

namespace trel {

class srl_bin_node_class;

// The description of the class of a serializer known without one: one
// member per leaf of the tree, named by the leaf's path and typed by its
// stored type, at the serializer's class version. Nothing when a serializer
// built from it would not carry the tree's id (a class with bases or with
// members of class type flattens into leaves a flat description does not
// give back).
std::optional<type_desc_set> describe_serializer(const srl_bin_node_class& s);

// A copy of desc at another version.
std::unique_ptr<type_desc_class> at_version(const type_desc_class& desc, cls_version version);

// True when a serializer built from the set's description of cls carries id.
bool gives_serializer_id(const type_desc_set& set, const cls_id& cls, const srl_id& id);

} // namespace trel
