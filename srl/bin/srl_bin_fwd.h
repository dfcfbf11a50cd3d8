#pragma once
// Forward declarations of the binary serializer.

namespace trel {

class srl_bin_priv;
class srl_bin_reg;
class srl_bin_reconnector;
class srl_bin_delegate_factory;
class srl_bin_node_delegate_rw;
class srl_bin_node_delegate_ptr;
class int_post_hook;

class srl_bin_node;
class srl_bin_node_class;
class srl_bin_node_primitive;
template <class S> class srl_bin_node_string;
class srl_bin_node_sequence;
class srl_bin_node_map;
class srl_bin_node_ptr;
class srl_bin_node_ref;

// Nodes of the layout tree of a class known only from its description, and
// handles on values laid out by them.
class ext_node;
class internalized_object;

} // namespace trel
