/*
 * Implements the leaves of a flattened class, each made either from a class descriptor or from a
 * type description. With a descriptor, the constructor checks its family once and keeps the typed
 * pointer for later size queries. With a description that pointer stays null, and the queries fall
 * back to a fixed answer.
 */
#include "rfx/field.h"

#include <algorithm>

#include "rfx/descriptors/cls_map_base.h"
#include "rfx/descriptors/cls_primitive.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/descriptors/cls_string.h"
#include "rfx/types/type_desc.h"

namespace trel {

namespace {

// The descriptor as the family its leaf needs; a descriptor of another
// family is a kind mismatch (std::bad_cast).
template <class Family>
const Family* as_family(const cls_base* cls)
{
    // The cast is to a reference so that a mismatch throws; a pointer cast would give null, which
    // the size queries treat as having no descriptor.
    return cls ? &dynamic_cast<const Family&>(*cls) : nullptr;
}

bool any_has_ptr(const field_list& fields)
{
    // An empty list gives false. Nested sequences and maps answer through their own has_ptr(), so
    // the search reaches every depth.
    return std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f->has_ptr(); });
}

} // namespace

field::field(field_name name, const cls_base* cls, std::int64_t offset)
    : _name(std::move(name)), _cls(cls), _offset(offset)
{
}

field::field(field_name name, const type_desc* desc, std::int64_t offset)
    : _name(std::move(name)), _desc(desc), _offset(offset)
{
}

field::~field() = default;

field_primitive::field_primitive(field_name name, const cls_base* cls, std::int64_t offset)
    : field(std::move(name), cls, offset), _primitive(as_family<cls_primitive_base>(cls))
{
}

field_primitive::field_primitive(field_name name, const type_desc* desc, std::int64_t offset)
    : field(std::move(name), desc, offset)
{
}

std::size_t field_primitive::size() const
{
    // A null descriptor passes the constructor's check, so both pointers can be null here; the
    // size is then 0.
    if (_primitive)
        return _primitive->get_size();
    return description() ? description()->layout_alignment() : 0;
}

field_string::field_string(field_name name, const cls_base* cls, std::int64_t offset)
    : field(std::move(name), cls, offset), _string(as_family<cls_string_base>(cls))
{
}

field_string::field_string(field_name name, const type_desc* desc, std::int64_t offset)
    : field(std::move(name), desc, offset)
{
}

std::size_t field_string::string_size(const void* value) const { return _string ? _string->get_string_size(value) : 0; }

field_sequence::field_sequence(field_name name, const cls_base* cls, std::int64_t offset)
    : field(std::move(name), cls, offset), _sequence(as_family<cls_sequence_base>(cls))
{
}

field_sequence::field_sequence(field_name name, const type_desc* desc, std::int64_t offset)
    : field(std::move(name), desc, offset)
{
}

// Worked out on each call, so leaves added later through fields() are counted.
bool field_sequence::has_ptr() const { return any_has_ptr(_fields); }

std::size_t field_sequence::sequence_size(const void* value) const
{
    // A result of 0 can mean an empty sequence or a leaf without a descriptor.
    return _sequence ? _sequence->get_sequence_size(value) : 0;
}

field_map::field_map(field_name name, const cls_base* cls, std::int64_t offset)
    : field(std::move(name), cls, offset), _map(as_family<cls_map_base>(cls))
{
}

field_map::field_map(field_name name, const type_desc* desc, std::int64_t offset) : field(std::move(name), desc, offset)
{
}

std::size_t field_map::sequence_size(const void* value) const { return _map ? _map->get_map_size(value) : 0; }

// Keys and values are asked separately: with primitive keys and pointer values this is false,
// value_has_ptr() is true, and so is has_ptr().
bool field_map::key_has_ptr() const { return any_has_ptr(_key_fields); }

bool field_map::value_has_ptr() const { return any_has_ptr(_value_fields); }

} // namespace trel
