#pragma once
// The description of a class: its type id (the class id), its version, its
// direct bases (type id and version each) and its members, both in
// declaration order. A class description owns its entries.

#include <memory>
#include <vector>

#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc.h"

namespace trel {

class type_desc_class : public type_desc {
public:
    // One direct base: its type id and its version.
    class base_class {
    public:
        base_class() = default;
        base_class(cls_id type, cls_version version) : _type(std::move(type)), _type_version(version) {}

        const cls_id& type() const { return _type; }
        cls_version type_version() const { return _type_version; }

        bool operator==(const base_class& o) const { return _type == o._type && _type_version == o._type_version; }

        static void kmv_class_init(cls<base_class>& c);
        static cls<base_class> kmv_class; // "trel::type_desc_class::base_class"

    private:
        cls_id _type;
        cls_version _type_version;
    };

    using base_list = std::vector<base_class*>;
    using member_list = std::vector<class_member*>;

    type_desc_class() = default;
    type_desc_class(cls_id id, cls_version version) : type_desc(std::move(id)), _version(version) {}
    // Fresh copies of every entry; id and version kept.
    type_desc_class(const type_desc_class& o);
    // The description of a registered class at the base version: its bases
    // with their current versions and its members (see class_member).
    explicit type_desc_class(const cls_class_base& cls);
    type_desc_class& operator=(const type_desc_class&) = delete;
    ~type_desc_class() override;

    bool is_class() const override { return true; }
    // False for anything but a class description; otherwise same type id and
    // operator==.
    bool equals(const type_desc* other) const override;
    cls_version version() const override { return _version; }
    std::unique_ptr<type_desc> clone() const override;

    // Equal ids and versions, and the same bases and members pairwise in
    // order (members compared by class_member::operator==).
    bool operator==(const type_desc_class& o) const;
    bool operator!=(const type_desc_class& o) const { return !(*this == o); }

    // Take ownership of one entry and append it; null is ignored.
    void add_base(std::unique_ptr<base_class> base);
    void add_member(std::unique_ptr<class_member> member);

    base_list::const_iterator base_begin() const { return _base_classes.begin(); }
    base_list::const_iterator base_end() const { return _base_classes.end(); }
    member_list::const_iterator mbr_begin() const { return _class_members.begin(); }
    member_list::const_iterator mbr_end() const { return _class_members.end(); }

    // The layout of the described class: a new root node filled by
    // create_node_p, owned by the caller (deleting it deletes the tree). The
    // set must outlive the tree. Raises exception_layout_failed, leaving
    // nothing behind, when set lacks a type the layout needs or the class
    // contains itself.
    ext_node_object* create_ext_node(const type_desc_set& set) const;
    // A class node under parent (bases, embedded members, class-typed items,
    // keys and values), filled by create_node_p.
    ext_node* create_node(ext_node* parent, const type_desc_set& set) const override;
    // Appends the base nodes and the member nodes to node and computes its
    // layout; returns node. Raises exception_layout_failed as
    // create_ext_node does.
    ext_node_class* create_node_p(ext_node_class* node, const type_desc_set& set) const;

    // A new set holding the description of cls and of everything it uses.
    static type_desc_set create_type_desc_set_for_class(const cls_class_base& cls);
    // Adds to set the descriptions of descriptor and of everything it uses.
    static void create_type_desc_set_for_class(const cls_base& descriptor, type_desc_set& set);

    static void kmv_class_init(cls<type_desc_class>& c);
    static cls<type_desc_class> kmv_class; // "trel::type_desc_class"

private:
    // A set cleans the classes it holds after a read.
    friend class type_desc_set;

    // Entries read from outside data may be missing or listed twice; they
    // are dropped so that every entry is owned exactly once.
    void drop_broken_entries();

    cls_version _version;
    base_list _base_classes;
    member_list _class_members;
};

} // namespace trel
