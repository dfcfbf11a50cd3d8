#pragma once
// Types of the binary serializer that the reflection core passes on without
// looking inside.

namespace trel {

// The header data of one object record.
class object_meta;
// The stored serializer of one class.
class srl_bin_node_class;

} // namespace trel
