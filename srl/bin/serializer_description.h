#pragma once
// Descriptions that go with stored serializers. A database learns a class
// from the serializers its clients commit with, and keeps descriptions only
// of the classes clients define; whoever must read its objects without the
// compiled class (a backup, a shell) needs a description that builds the
// very serializer the records name.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "rfx/descriptors/cls_version.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_set.h"

namespace trel {

class srl_bin_node;
class srl_bin_node_class;

// The description of the class of a serializer known without one, at the
// serializer's class version, rebuilt from the tree's paths and stored
// types: numbers, texts, pointers, references, containers of any of them,
// fixed-size arrays, embedded classes (named after the member that holds
// them, as the tree does not name them) and bases. Nothing when a
// serializer built from it would not carry the tree's id; failed_member
// then tells the member (its path below the class) where describing
// failed, or is empty when no one member is to blame.
std::optional<type_desc_set> describe_serializer(const srl_bin_node_class& s, std::string* failed_member = nullptr);

// The first nodes, in writing order, at which the paths of two trees
// differ (null for a tree that has fewer nodes); both null when every path
// is the same. A serializer id covers the names of single values but not
// those of containers, so two trees of one id may still name their
// members otherwise.
std::pair<const srl_bin_node*, const srl_bin_node*> first_path_difference(const srl_bin_node_class& a,
                                                                         const srl_bin_node_class& b);

// A copy of desc at another version.
std::unique_ptr<type_desc_class> at_version(const type_desc_class& desc, cls_version version);

// True when a serializer built from the set's description of cls carries id.
bool gives_serializer_id(const type_desc_set& set, const cls_id& cls, const srl_id& id);

// The class version, other than built's own, at which the same nodes give
// id, among the first versions a class can have (versions are counted up
// one at a time by whoever evolves a class); nothing when none does. The
// tree is built once and only hashed again, and no more versions are tried
// than keep the search within a few passes over a tree of many nodes: a
// few bytes of description can name a tree of a million.
std::optional<cls_version> version_giving_id(const srl_bin_node_class& built, const srl_id& id);

} // namespace trel
