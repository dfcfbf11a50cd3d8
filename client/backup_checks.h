#pragma once
// What backup and restore check: what stands where a backup is to be
// written, how many objects a backup's header count stands for, and which
// objects an object refers to.
//
// A header counts, for each distinct class it describes, the server's count
// of that class, which takes in the objects of subclasses when the server
// links them to their bases (a class defined on the server is linked, one
// learnt from commits is not). So whatever the server linked, a whole backup
// holds objects that, each counted for its own class and for every counted
// ancestor its description names, add up to at least the header's count;
// fewer means objects are missing.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/objects/obj_id.h"
#include "rfx/types/type_desc_mapping.h"

namespace trel {

class internalized_instance;
class srl_bin_node_class;
class type_desc_class;

class counted_classes {
public:
    // The classes a header describes, with their ancestors as the header's
    // descriptions name them.
    explicit counted_classes(const std::vector<type_desc_mapping>& types);

    // The most a header could count for objects of these classes (class id
    // to number of objects).
    std::uint64_t most(const std::map<cls_id, std::uint64_t>& objects_per_class) const;

private:
    std::set<cls_id> _counted;
    // Each described class with itself and its ancestors.
    std::map<cls_id, std::set<cls_id>> _lineage;
};

// What stands at the path when it is something a backup must not replace:
// "a directory", "a symbolic link", "a character device", "a block device",
// "a FIFO", "a socket" or "a special file". Empty when nothing is there or
// a regular file is (the link itself is looked at, never what it names).
std::string non_regular_entry(const std::string& path);

// True when the set's description of cls builds the serializer id. Where it
// does not, the description is put at the version that does, when one of
// the first versions a class can have does (a description made from a
// compiled class names the base version whatever the class's is, and older
// backups carry such descriptions). False when none does. The serializer
// is built once, whatever the outcome: the search costs a few passes over
// its nodes at most (version_giving_id).
bool give_serializer_id(type_desc_set& set, const cls_id& cls, const srl_id& id);

// The version at which the serializer built from desc would carry id, when
// desc names the base version (as one made from a compiled class does,
// whatever its class's version) and one of the first versions a class can
// have gives it; nothing otherwise.
std::optional<cls_version> version_giving_id(const srl_bin_node_class& built, const type_desc_class& desc,
                                            const srl_id& id);

// The class id of a run-time object's layout.
cls_id object_class(const internalized_instance& object);

// The ids an object's pointers and references hold, without the null id,
// each once.
std::vector<obj_id> referred_ids(const internalized_instance& object);

} // namespace trel
