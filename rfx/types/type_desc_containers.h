#pragma once
// Descriptions of sequences, maps, raw and owning pointers and smart
// references. Each names the types it uses by type id and has a factory that
// recognises its form in a type id or makes it from a registered descriptor.
//
// Container descriptions made from registered descriptors name their items,
// keys and values by the registered class ids of those types, so that a
// reader finds them in the class registry; see type_desc_set.h for how a set
// makes nested containers findable under those ids.

#include <cstdint>
#include <memory>

#include "rfx/types/type_desc.h"
#include "rfx/types/type_desc_factory.h"

namespace trel {

class type_desc_sequence : public type_desc {
public:
    // "trel::sequence<" item ">", from a type id or from any sequence
    // descriptor (growable and fixed-size arrays, lists, sets).
    class factory final : public type_desc_factory {
    public:
        std::unique_ptr<type_desc> create(const cls_id& id) const override;
        std::unique_ptr<type_desc> create(const cls_base& descriptor) const override;
    };

    // The run-time item container a sequence value holds (rt_containers.h).
    class container;

    type_desc_sequence() = default;
    type_desc_sequence(cls_id id, cls_id item_type) : type_desc(std::move(id)), _item_type(std::move(item_type)) {}

    const cls_id& item_type() const { return _item_type; }

    bool is_sequence() const override { return true; }
    std::unique_ptr<type_desc> clone() const override { return std::make_unique<type_desc_sequence>(*this); }
    ext_node* create_node(ext_node* parent, const type_desc_set& set) const override;
    // A run-time sequence value is one item-container handle.
    std::size_t layout_size() const override { return 8; }
    std::size_t layout_alignment() const override { return 8; }

    static void kmv_class_init(cls<type_desc_sequence>& c);
    static cls<type_desc_sequence> kmv_class; // "trel::type_desc_sequence"

private:
    cls_id _item_type;
};

// A fixed-size array: its length values of the item type, stored with no
// count in front and laid out in place, one after the other. Before the
// length was described, fixed-size arrays were described as sequences.
class type_desc_array : public type_desc_sequence {
public:
    // "trel::array<" item ", " length ">", from a type id or a fixed-size
    // array descriptor.
    class factory final : public type_desc_factory {
    public:
        std::unique_ptr<type_desc> create(const cls_id& id) const override;
        std::unique_ptr<type_desc> create(const cls_base& descriptor) const override;
    };

    type_desc_array() = default;
    type_desc_array(cls_id id, cls_id item_type, std::uint64_t length)
        : type_desc_sequence(std::move(id), std::move(item_type)), _length(length)
    {
    }

    std::uint64_t length() const { return _length; }

    std::unique_ptr<type_desc> clone() const override { return std::make_unique<type_desc_array>(*this); }
    ext_node* create_node(ext_node* parent, const type_desc_set& set) const override;
    // The values lie in place; the layout node computes their size.
    std::size_t layout_size() const override { return 0; }
    std::size_t layout_alignment() const override { return 1; }

    static void kmv_class_init(cls<type_desc_array>& c);
    static cls<type_desc_array> kmv_class; // "trel::type_desc_array"

private:
    std::uint64_t _length = 0;
};

class type_desc_map : public type_desc {
public:
    // "trel::map<" key ", " value ">", from a type id or a map descriptor.
    class factory final : public type_desc_factory {
    public:
        std::unique_ptr<type_desc> create(const cls_id& id) const override;
        std::unique_ptr<type_desc> create(const cls_base& descriptor) const override;
    };

    // The pair of run-time item containers a map value holds, keys then
    // values (rt_containers.h).
    class container;

    type_desc_map() = default;
    type_desc_map(cls_id id, cls_id key_type, cls_id value_type)
        : type_desc(std::move(id)), _key_type(std::move(key_type)), _value_type(std::move(value_type))
    {
    }

    const cls_id& key_type() const { return _key_type; }
    const cls_id& value_type() const { return _value_type; }

    bool is_map() const override { return true; }
    std::unique_ptr<type_desc> clone() const override { return std::make_unique<type_desc_map>(*this); }
    ext_node* create_node(ext_node* parent, const type_desc_set& set) const override;
    // A run-time map value is a pair of item-container handles.
    std::size_t layout_size() const override { return 16; }
    std::size_t layout_alignment() const override { return 8; }

    static void kmv_class_init(cls<type_desc_map>& c);
    static cls<type_desc_map> kmv_class; // "trel::type_desc_map"

private:
    cls_id _key_type;
    cls_id _value_type;
};

// Raw and owning pointers alike.
class type_desc_pointer : public type_desc {
public:
    // A type id ending in "*" (the target is the rest, untrimmed), or a raw
    // or owning pointer descriptor.
    class factory final : public type_desc_factory {
    public:
        std::unique_ptr<type_desc> create(const cls_id& id) const override;
        std::unique_ptr<type_desc> create(const cls_base& descriptor) const override;
    };

    type_desc_pointer() = default;
    type_desc_pointer(cls_id id, cls_id target) : type_desc(std::move(id)), _pointed_to_id(std::move(target)) {}

    const cls_id& pointed_to_type() const { return _pointed_to_id; }

    bool is_pointer() const override { return true; }
    std::unique_ptr<type_desc> clone() const override { return std::make_unique<type_desc_pointer>(*this); }
    ext_node* create_node(ext_node* parent, const type_desc_set& set) const override;
    // A run-time pointer value holds the target's object id.
    std::size_t layout_size() const override { return 8; }
    std::size_t layout_alignment() const override { return 8; }

    static void kmv_class_init(cls<type_desc_pointer>& c);
    static cls<type_desc_pointer> kmv_class; // "trel::type_desc_pointer"

private:
    cls_id _pointed_to_id;
};

class type_desc_smartref : public type_desc {
public:
    // "trel::ref<" target ">", from a type id or a smart-reference descriptor.
    class factory final : public type_desc_factory {
    public:
        std::unique_ptr<type_desc> create(const cls_id& id) const override;
        std::unique_ptr<type_desc> create(const cls_base& descriptor) const override;
    };

    type_desc_smartref() = default;
    type_desc_smartref(cls_id id, cls_id target) : type_desc(std::move(id)), _pointed_to_id(std::move(target)) {}

    const cls_id& pointed_to_type() const { return _pointed_to_id; }

    bool is_smartref() const override { return true; }
    std::unique_ptr<type_desc> clone() const override { return std::make_unique<type_desc_smartref>(*this); }
    ext_node* create_node(ext_node* parent, const type_desc_set& set) const override;
    // A run-time reference value holds the target's object id.
    std::size_t layout_size() const override { return 8; }
    std::size_t layout_alignment() const override { return 8; }

    static void kmv_class_init(cls<type_desc_smartref>& c);
    static cls<type_desc_smartref> kmv_class; // "trel::type_desc_smartref"

private:
    cls_id _pointed_to_id;
};

} // namespace trel
