#pragma once
// A node of a serializer tree: the binary form of one leaf field of a class
// (or of one item, key or value of a container). The root of a tree is a
// class serializer (srl_bin_node_class) whose children are the leaves of its
// class in the order of their position in the object.
//
// Nodes are reflected objects themselves: serializers travel between peers
// and are stored with each database. A node read back holds only its four
// reflected members (and those of its kind) until its class serializer
// reconnects it to a field of a class of the running program.
//
// A connected tree only reads its own state while it serializes and may be
// used by several threads; reconnection, update_parents and delegate
// creation change it and must not run while another thread uses it.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "rfx/descriptors/cls.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "rfx/field.h"
#include "rfx/field_name.h"
#include "rfx/kmv_stream_pos.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/object_size.h"
#include "srl/bin/ptr_targets.h"
#include "srl/bin/srl_bin_delegate_factory.h"
#include "srl/bin/srl_bin_fwd.h"
#include "srl/bin/nodes/srl_bin_node_delegate.h"

namespace trel {

class srl_bin_node_primitive;

class srl_bin_node {
public:
    using ptr_inserter = std::insert_iterator<ptr_targets>;
    using id_inserter = std::back_insert_iterator<std::vector<obj_id>>;

    // Deepest nesting of containers in a tree read back; the compiled
    // classes of a program never come near it.
    static constexpr int max_depth = 64;

    // An empty node, as a tree read back starts.
    srl_bin_node();
    // The node of a leaf field of a class being serialized.
    srl_bin_node(srl_bin_node* parent, const field* f);
    // The root of a compiled class.
    explicit srl_bin_node(const cls_base& cls);
    // The root of a class known only from its description.
    explicit srl_bin_node(const type_desc& desc);
    srl_bin_node(const srl_bin_node&) = delete;
    srl_bin_node& operator=(const srl_bin_node&) = delete;
    // Destroys the delegates.
    virtual ~srl_bin_node();

    // Values of classes known only from a description.
    virtual void clear_nodes() {}
    virtual bool has_nodes_connected() const { return false; }
    virtual void reconnect_nodes(const ext_node*) {}
    virtual object_size pre_ext_nodes(id_inserter&, const internalized_object&) const { return 0; }
    virtual void write_ext_node(srl_bin_priv&, std::ostream&, const internalized_object&) const {}
    virtual void read_ext_node(srl_bin_priv&, std::istream&, internalized_object&) const {}

    // Writing: the bytes write() produces for the value at value, adding to
    // out every object a pointer on the way points to.
    virtual object_size pre_ext(srl_bin_priv&, ptr_inserter& out, const void* value) const;
    virtual object_size storage_size(const void* value) const;
    // The bytes the stored form at stored occupies; avail is how many bytes
    // are there to read. A form that runs past them raises
    // exception_read_failed.
    virtual object_size stored_size(const char* stored, std::size_t avail) const;
    // The address of this node's value inside object.
    virtual const void* ext_ptr(const void* object) const;
    virtual void* int_ptr(void* object) const;
    // Connects the node to the field of owner_type with its path.
    virtual void reconnect(srl_bin_reconnector& reconnector, const cls_base* owner_type);
    virtual void write(srl_bin_priv&, std::ostream&, const void* value) const;
    // A null value reads the stored form and drops it.
    virtual void read(srl_bin_priv&, std::istream&, void* value) const;
    // Taken from a stored form: the item count of a container, the length
    // of a string, 1 for anything else.
    virtual std::uint64_t extract_item_count(const char* stored, std::size_t avail) const;
    // Copies value number index of the stored form into out; false when the
    // node cannot deliver it.
    virtual bool internalize_from_mem(const char* stored, std::size_t avail, void* out, std::uint64_t index) const;
    // Folds the node into the running serializer-id digest.
    virtual void calc_hash(unsigned char* digest) const;
    virtual void print(std::ostream&) const;
    virtual void update_parents(srl_bin_node* parent);

    // The fewest stored bytes a value of this node can take.
    virtual std::uint64_t min_stored_size() const { return 0; }
    // This node as a primitive's, or null: asked per container a message
    // holds, where a run-time cast costs more than the rest of the check.
    virtual const srl_bin_node_primitive* as_primitive() const { return nullptr; }
    // Validates the node's own reflected members as read back, for a node
    // inside a tree; exception_read_failed says what is wrong. Only the six
    // leaf kinds may be children.
    virtual void check_form() const;
    // Every child entry, null ones included (in the order they are
    // written).
    virtual std::vector<srl_bin_node*> child_nodes() const { return {}; }
    // Forgets the children without destroying them, for a reader that
    // destroys every node it read one by one.
    virtual void release_nodes() {}

    kmv_stream_pos storage_pos() const { return _storage_pos; }
    const cls_base* cls() const { return _cls; }
    void cls(const cls_base* c) { _cls = c; }
    const field* get_field() const { return _field; }
    const field_name& get_fieldname() const { return _field_name; }
    const cls_id& class_id() const { return _class_id; }
    cls_version class_version() const { return _class_version; }
    srl_bin_node* parent() const { return _parent; }
    srl_bin_node* owner() const { return _owner; }
    const ext_node* layout() const { return _layout; }
    // How many nodes before this one among its siblings have its path: the
    // item of a fixed-size array it stands for.
    std::uint32_t path_index() const { return _path_index; }
    // Numbers the nodes that share a field path, in order: a fixed-size
    // array is stored as one leaf per item, all under the array's path, and
    // item i must reconnect to item i.
    static void number_same_paths(const std::vector<srl_bin_node*>& nodes);
    // Reconnection found the stored form cannot be read into the field: the
    // node's values are read and dropped.
    bool refused() const { return _refused; }
    const srl_bin_node_delegate_rw* rw_delegate() const { return _rw_delegate.get(); }
    const srl_bin_node_delegate_ptr* ptr_delegate() const { return _ptr_delegate.get(); }

    // Up to 8 bytes for diagnostics: each byte itself when alphabetic, else
    // "."; a blank; the bytes in hexadecimal; padded to 8 + 1 + 16
    // characters.
    std::string format(const char* bytes, unsigned long n) const;

    // The class serializer at the root of the tree: the owner when known,
    // else found through the parents and remembered on the way.
    srl_bin_node* root();

    static void kmv_class_init(trel::cls<srl_bin_node>& c);
    static trel::cls<srl_bin_node> kmv_class; // "trel::srl_bin_node"

protected:
    // Reports the node failed and makes it drop its values.
    void refuse(srl_bin_reconnector& reconnector);
    // The delegate factory that applies to the root's class, or null.
    srl_bin_delegate_factory* delegate_factory();
    void set_delegates(std::unique_ptr<srl_bin_node_delegate_rw> rw, std::unique_ptr<srl_bin_node_delegate_ptr> ptr);
    void clear_delegates();
    void init_own_delegates();
    // Makes the delegates anew: none, or what the factory that applies to
    // the root's class makes for a node of this kind.
    template <class N>
    void make_delegates(N& self);
    void layout(const ext_node* l) { _layout = l; }
    // One step of the id chain over the class id and the field's path.
    void hash_base(unsigned char* digest) const;

private:
    static void post_init_f(void*) {}

    const field* _field = nullptr;
    const cls_base* _cls = nullptr;

    // Reflected, in this order.
    kmv_stream_pos _storage_pos;
    field_name _field_name;
    cls_id _class_id;
    cls_version _class_version;

    srl_bin_node* _parent = nullptr;
    srl_bin_node* _owner = nullptr;
    std::unique_ptr<srl_bin_node_delegate_ptr> _ptr_delegate;
    std::unique_ptr<srl_bin_node_delegate_rw> _rw_delegate;
    const ext_node* _layout = nullptr;
    bool _refused = false;
    // How many nodes before this one among its siblings have its path.
    std::uint32_t _path_index = 0;

};

template <class N>
void srl_bin_node::make_delegates(N& self)
{
    clear_delegates();
    if (srl_bin_delegate_factory* f = delegate_factory()) {
        auto rw = f->create_rw_delegate(self);
        auto ptr = f->create_ptr_delegate(self);
        set_delegates(std::move(rw), std::move(ptr));
    }
}

} // namespace trel
