#pragma once
// One leaf of a flattened class: a value the binary format writes as a unit
// (a primitive, a string, a pointer, a smart reference, a sequence or a map),
// with its path, its type and its byte offset in the flattened object.
//
// A leaf made from a registered class carries its descriptor; a leaf made
// from a run-time layout carries its type description instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/field_name.h"

namespace trel {

class cls_map_base;
class cls_primitive_base;
class cls_sequence_base;
class cls_string_base;
class type_desc;

class field;
using field_list = std::vector<std::unique_ptr<field>>;

class field {
public:
    field(field_name name, const cls_base* cls, std::int64_t offset);
    field(field_name name, const type_desc* desc, std::int64_t offset);
    field(const field&) = delete;
    field& operator=(const field&) = delete;
    virtual ~field();

    virtual bool has_ptr() const { return false; }
    virtual bool is_ptr() const { return false; }
    virtual bool is_sequence() const { return false; }
    virtual bool is_map() const { return false; }
    virtual bool is_array() const { return false; }
    virtual bool is_string() const { return false; }
    virtual bool is_primitive() const { return false; }
    virtual bool is_ref() const { return false; }
    virtual bool is_dynamic() const { return false; }
    virtual bool is_packed() const { return false; }
    // Bytes of the value in the stored form where that is fixed; 0 where it
    // depends on the value.
    virtual std::size_t size() const = 0;

    // The address of the value inside the object at obj.
    const void* ext_ptr(const void* obj) const { return static_cast<const char*>(obj) + _offset; }
    void* int_ptr(void* obj) const { return static_cast<char*>(obj) + _offset; }

    const field_name& name() const { return _name; }
    // Null for a leaf made from a type description.
    const cls_base* cls() const { return _cls; }
    // Null for a leaf made from a registered class.
    const type_desc* description() const { return _desc; }
    std::int64_t offset() const { return _offset; }

    // Orders leaves by offset, ascending.
    static bool sort_by_offset(const field* a, const field* b) { return a->_offset < b->_offset; }

private:
    field_name _name;
    const cls_base* _cls = nullptr;
    const type_desc* _desc = nullptr;
    std::int64_t _offset;
};

class field_primitive final : public field {
public:
    // cls must be a primitive descriptor (else std::bad_cast).
    field_primitive(field_name name, const cls_base* cls, std::int64_t offset);
    field_primitive(field_name name, const type_desc* desc, std::int64_t offset);

    bool is_primitive() const override { return true; }
    // The primitive's byte size; for a leaf of a description, its alignment.
    std::size_t size() const override;

private:
    const cls_primitive_base* _primitive = nullptr;
};

class field_string final : public field {
public:
    // cls must be a string descriptor (else std::bad_cast).
    field_string(field_name name, const cls_base* cls, std::int64_t offset);
    field_string(field_name name, const type_desc* desc, std::int64_t offset);

    bool is_string() const override { return true; }
    bool is_dynamic() const override { return true; }
    std::size_t size() const override { return 0; }

    // The length of the string at value; 0 for a leaf of a description,
    // which has no string descriptor to ask.
    std::size_t string_size(const void* value) const;

private:
    const cls_string_base* _string = nullptr;
};

class field_ptr final : public field {
public:
    using field::field;
    bool is_ptr() const override { return true; }
    bool has_ptr() const override { return true; }
    std::size_t size() const override { return 8; }
};

class field_ref final : public field {
public:
    using field::field;
    bool is_ref() const override { return true; }
    bool has_ptr() const override { return true; }
    std::size_t size() const override { return 8; }
};

// A sequence stored with its items: lists and sets. Item fields are the
// leaves of one item, with offsets from the item's start, in walk order.
class field_sequence : public field {
public:
    // cls must be a sequence descriptor (else std::bad_cast).
    field_sequence(field_name name, const cls_base* cls, std::int64_t offset);
    field_sequence(field_name name, const type_desc* desc, std::int64_t offset);

    bool is_sequence() const override { return true; }
    bool is_dynamic() const override { return true; }
    bool has_ptr() const override;
    std::size_t size() const override { return 0; }

    // The item count of the sequence at value; 0 for a leaf of a description.
    std::size_t sequence_size(const void* value) const;

    field_list& fields() { return _fields; }
    const field_list& fields() const { return _fields; }

private:
    const cls_sequence_base* _sequence = nullptr;
    field_list _fields;
};

// A growable array (a vector).
class field_array final : public field_sequence {
public:
    field_array(field_name name, const cls_base* cls, std::int64_t offset, bool dynamic = false)
        : field_sequence(std::move(name), cls, offset), _dynamic(dynamic)
    {
    }
    field_array(field_name name, const type_desc* desc, std::int64_t offset, bool dynamic = false)
        : field_sequence(std::move(name), desc, offset), _dynamic(dynamic)
    {
    }

    bool is_array() const override { return true; }
    bool is_dynamic() const override { return _dynamic; }

private:
    bool _dynamic;
};

// A map: the leaves of one key and of one value, offsets from their starts.
class field_map final : public field {
public:
    // cls must be a map descriptor (else std::bad_cast).
    field_map(field_name name, const cls_base* cls, std::int64_t offset);
    field_map(field_name name, const type_desc* desc, std::int64_t offset);

    bool is_map() const override { return true; }
    bool is_dynamic() const override { return true; }
    bool has_ptr() const override { return key_has_ptr() || value_has_ptr(); }
    std::size_t size() const override { return 0; }

    // The entry count of the map at value; 0 for a leaf of a description.
    std::size_t sequence_size(const void* value) const;

    field_list& key_fields() { return _key_fields; }
    const field_list& key_fields() const { return _key_fields; }
    field_list& value_fields() { return _value_fields; }
    const field_list& value_fields() const { return _value_fields; }
    bool key_has_ptr() const;
    bool value_has_ptr() const;

private:
    const cls_map_base* _map = nullptr;
    field_list _key_fields;
    field_list _value_fields;
};

} // namespace trel
