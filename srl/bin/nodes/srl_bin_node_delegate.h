#pragma once
// Delegates through which application code may take over how a node writes
// and reads its values. The system registers no delegate factory, so without
// application code every node serializes by itself. A node owns its
// delegates.

#include <istream>
#include <iterator>
#include <ostream>

#include "rfx/objects/obj_ref.h"
#include "rfx/objects/object_size.h"
#include "srl/bin/ptr_targets.h"
#include "srl/bin/srl_bin_fwd.h"

namespace trel {

// Takes over a node's write, read and size operations.
class srl_bin_node_delegate_rw {
public:
    explicit srl_bin_node_delegate_rw(const srl_bin_node* node) : _node(node) {}
    srl_bin_node_delegate_rw(const srl_bin_node_delegate_rw&) = delete;
    srl_bin_node_delegate_rw& operator=(const srl_bin_node_delegate_rw&) = delete;
    virtual ~srl_bin_node_delegate_rw() = default;

    virtual object_size pre_ext(srl_bin_priv&, std::insert_iterator<ptr_targets>&, const void*) const
    {
        return 0;
    }
    virtual object_size storage_size(const void*) const { return 0; }
    virtual void write(srl_bin_priv&, std::ostream&, const void*) const {}
    virtual void read(srl_bin_priv&, std::istream&, void*) const {}
    virtual bool internalize_from_mem(const char*, void*) const { return false; }
    // The layout node of its node.
    virtual const ext_node* node() const;
    virtual void init() {}

    const srl_bin_node* owner_node() const { return _node; }

private:
    const srl_bin_node* _node;
};

// Held by a node for its pointer handling; the system calls only init().
class srl_bin_node_delegate_ptr {
public:
    srl_bin_node_delegate_ptr() = default;
    srl_bin_node_delegate_ptr(const srl_bin_node_delegate_ptr&) = delete;
    srl_bin_node_delegate_ptr& operator=(const srl_bin_node_delegate_ptr&) = delete;
    virtual ~srl_bin_node_delegate_ptr() = default;
    virtual void init() {}
};

} // namespace trel
