#pragma once
// Layout nodes of classes: a class part (an embedded class member, a base
// part, or a class-typed item, key or value) and the root of a tree.
//
// A class node owns its base and member nodes, so deleting the root of a tree
// deletes the whole tree. The tree must outlive every instance laid out by it.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "rfx/descriptors/cls_id.h"
#include "rfx/runtime/ext_node.h"
#include "rfx/field_name.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_version.h"

namespace trel {

class class_member;
class internalized_instance;

class ext_node_class : public ext_node {
public:
    using member_entry = std::pair<const class_member*, ext_node*>;

    using ext_node::ext_node;
    ~ext_node_class() override;

    // Append in declaration order; the node takes ownership.
    void add_base(std::unique_ptr<ext_node_class> base);
    void add_member(const class_member* member, std::unique_ptr<ext_node> node);

    const std::vector<ext_node_class*>& bases() const { return _bases; }
    const std::vector<member_entry>& members() const { return _members; }

    // alignment = max_alignment(1); size = calc_offset(0). The size is the
    // block size of a class-typed item, key or value.
    void calc_layout();
    std::uint64_t alignment() const { return _alignment; }

    // The node of a member path, or null. A leading qualifier of a base's
    // class id and "::" descends into that base; an unqualified name never
    // reaches into a base. A path that continues below a member that is not
    // a class yields that member's node.
    const ext_node* find(const field_name& path) const;
    // The first base node whose description has that id, or null.
    const ext_node_class* find_base(const cls_id& id) const;

    bool has_member_nodes() const { return !_members.empty(); }
    // True when a base at any depth has a member.
    bool has_base_nodes() const;

    // class_begin(type), the body, class_end().
    void output(format& f, const internalized_object& o) const override;
    // The bases block and the members block, without class_begin/class_end.
    void output_body(format& f, const internalized_object& o) const;

    std::uint64_t layout_size() const override { return _size; }
    void init(const internalized_object& o) const override;
    void destroy(const internalized_object& o) const override;
    void print_layout(const format_cue& cue, std::ostream& os) const override;
    std::uint64_t calc_offset(std::uint64_t a) override;
    std::uint64_t max_alignment(std::uint64_t a) override;

private:
    std::vector<ext_node_class*> _bases;
    std::vector<member_entry> _members;
    // What the lists point at.
    std::vector<std::unique_ptr<ext_node>> _owned;
    std::uint64_t _alignment = 1;
    std::uint64_t _size = 0;
};

// The root of a tree: the layout of the described class itself.
class ext_node_object : public ext_node_class {
public:
    explicit ext_node_object(const type_desc* type) : ext_node_class(nullptr, type) {}
    ~ext_node_object() override;

    using ext_node_class::output;
    // object_begin(type, the instance's id, has content), the body,
    // object_end(type).
    void output(format& f, const internalized_instance& instance) const;

    // A new instance laid out by this tree with its values initialised; the
    // caller owns it.
    std::unique_ptr<internalized_instance> instantiate(obj_id id, obj_version version) const;
};

} // namespace trel
