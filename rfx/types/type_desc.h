#pragma once
// Portable descriptions of types: what a class, a container, a pointer, a
// smart reference, a primitive or a string looks like, independently of any
// compiled program. Descriptions name the types they use by type id only and
// find them in a type_desc_set (or its static table of built-in types); they
// travel with stored data and between programs.
//
// The kinds:
//   type_desc                 root; a plain one carries only its type id
//   type_desc_class           a class: bases and members      (type_desc_class.h)
//   type_desc_sequence        vectors, lists, sets, arrays      (type_desc_containers.h)
//   type_desc_map             ordered and hashed maps
//   type_desc_pointer         raw and owning pointers
//   type_desc_smartref        smart references
//   type_desc_prim<T>, type_desc_str<S>   built-in types     (type_desc_builtin.h)

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"

namespace trel {

// Nodes of the layout tree that a description builds for a described class.
class ext_node;
class ext_node_class;
class ext_node_object;

class type_desc_set;

class type_desc {
public:
    // The words of the type-id grammar.
    static constexpr std::string_view typeid_sequence = "trel::sequence";
    // A fixed-size array: "trel::array<" item ", " length ">".
    static constexpr std::string_view typeid_array = "trel::array";
    static constexpr std::string_view typeid_map = "trel::map";
    static constexpr std::string_view typeid_smartref = "trel::ref";
    static constexpr std::string_view template_left_bracket = "<";
    static constexpr std::string_view template_right_bracket = ">";
    static constexpr std::string_view pointer = "*";

    type_desc() = default;
    explicit type_desc(cls_id id) : _type_id(std::move(id)) {}
    type_desc(const type_desc&) = default;
    type_desc& operator=(const type_desc&) = default;
    virtual ~type_desc();

    const cls_id& id() const { return _type_id; }

    virtual bool is_bool() const { return false; }
    virtual bool is_primitive() const { return false; }
    virtual bool is_class() const { return false; }
    virtual bool is_sequence() const { return false; }
    virtual bool is_map() const { return false; }
    virtual bool is_pointer() const { return false; }
    virtual bool is_smartref() const { return false; }
    virtual bool is_string() const { return false; }

    // Same type id, whatever the kinds; false for no description.
    virtual bool equals(const type_desc* other) const;
    // The described class's version; 0 for every kind but classes.
    virtual cls_version version() const { return cls_version::base_version(); }
    // The layout node of a value of this type under parent, looking the
    // types it uses up in set; null where this kind lays out nothing.
    virtual ext_node* create_node(ext_node* parent, const type_desc_set& set) const;
    // An owned copy; null for the plain root and the plain primitive and
    // string kinds.
    virtual std::unique_ptr<type_desc> clone() const;
    // Bytes and alignment of a value of this type inside a described object.
    // A class gets its size from its layout, not from here.
    virtual std::size_t layout_size() const { return 1; }
    virtual std::size_t layout_alignment() const { return 1; }

    static void kmv_class_init(cls<type_desc>& c);
    static cls<type_desc> kmv_class; // "trel::type_desc"

private:
    cls_id _type_id;
};

} // namespace trel
