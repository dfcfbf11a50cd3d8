#pragma once
// Layout nodes of raw or owning pointers and of smart references. Their
// run-time value is the target's object id (8 bytes, aligned to 8); the
// target's own layout is not built.

#include "rfx/runtime/ext_node.h"
#include "rfx/objects/obj_id.h"

namespace trel {

// What pointers and smart references share: a value that is an object id.
class ext_node_id : public ext_node {
public:
    // target: the pointed-to class's description; null when the set does not
    // describe it.
    ext_node_id(const ext_node* parent, const type_desc* type, const type_desc* target)
        : ext_node(parent, type), _target(target)
    {
    }
    ~ext_node_id() override;

    const type_desc* pointed_to_type() const { return _target; }

    // The null id.
    void init(const internalized_object& o) const override;
    void destroy(const internalized_object&) const override {}
    // The id read from the text as hexadecimal (as obj_id reads text).
    void set_string(const internalized_object& o, const std::string& text) const override;
    // The null id.
    void set_null(const internalized_object& o, const std::string& text) const override;
    void unset(const internalized_object& o) const override;
    // The stored id into the obj_id at out.
    void copy_value(const internalized_object& o, void* out) const override;

    // The id stored at the node's place in the block; the null id for a null
    // handle.
    obj_id get(const internalized_object& o) const;
    // Stores id unless the handle is null.
    void put(const internalized_object& o, obj_id id) const;

private:
    const type_desc* _target;
};

class ext_node_pointer : public ext_node_id {
public:
    using ext_node_id::ext_node_id;
    ~ext_node_pointer() override;

    // pointer_begin(), value(id), pointer_end().
    void output(format& f, const internalized_object& o) const override;
};

class ext_node_smartref : public ext_node_id {
public:
    using ext_node_id::ext_node_id;
    ~ext_node_smartref() override;

    // smartref_begin(), value(id), smartref_end().
    void output(format& f, const internalized_object& o) const override;
};

} // namespace trel
