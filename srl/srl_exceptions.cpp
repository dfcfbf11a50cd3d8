/*
 * Builds the messages of the serializers' exceptions. Each constructor composes its whole text at
 * once from ids, class descriptions, sizes or a string made by the caller, and stores it in the
 * exception, so the message does not depend on those arguments living on until the catch. The
 * unresolved-pointer and missing-serializer errors also store the id itself beside the text. One
 * constructor consults outside state: the missing-serializer error asks the class registry whether
 * it was initialised and extends its message accordingly.
 */
#include "srl/srl_exceptions.h"

#include <fmt/format.h>

#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/cls_reg.h"

namespace trel {

exception_unknown_field::exception_unknown_field(const std::string& field) : _text("unknown field " + field) {}
exception_unknown_field::~exception_unknown_field() = default;

// The caller supplies the complete message; nothing is put before it, unlike the unknown-field
// error above.
exception_expected_field_name::exception_expected_field_name(const std::string& text) : _text(text) {}
exception_expected_field_name::~exception_expected_field_name() = default;

exception_invalid_srl_id::exception_invalid_srl_id(const std::string& text) : _text(text) {}
exception_invalid_srl_id::~exception_invalid_srl_id() = default;

// The arguments come owner first, but the text puts the member's type first: owner "trel::Log",
// type "int" and member "_count" give "Value undefined: int trel::Log::_count". Both ids have the
// same type, so swapping them compiles and only garbles the message.
exception_undefined_value::exception_undefined_value(const cls_id& owner, const cls_id& member_type,
                                                     const std::string& member)
    : _text("Value undefined: " + member_type.text() + " " + owner.text() + "::" + member)
{
}
exception_undefined_value::~exception_undefined_value() = default;

// For failures not tied to a stream position; owner_links::check passes its finished sentence
// about circular ownership here.
exception_read_failed::exception_read_failed(const std::string& text) : _text(text) {}
exception_read_failed::exception_read_failed(const obj_id& id, std::uint64_t position, std::uint64_t chunk,
                                             std::uint64_t total)
    : _text(fmt::format("Error reading object {} while reading at {}, chunk size {} of total object size {}", id,
                        position, chunk, total))
{
}
exception_read_failed::~exception_read_failed() = default;

// The fixed text says "while reading at" for a write as well.
exception_write_failed::exception_write_failed(const obj_id& id, std::uint64_t position, std::uint64_t chunk,
                                               std::uint64_t total)
    : _text(fmt::format("Error writing object {} while reading at {}, chunk size {} of total object size {}", id,
                        position, chunk, total))
{
}
exception_write_failed::~exception_write_failed() = default;

// Sizes are passed in bytes and printed in bits: a stored size of 4 and a member size of 8 read
// "(32 bits) to (64 bits)". A caller passing bits would see them multiplied by eight.
exception_no_suitable_conversion::exception_no_suitable_conversion(const cls_id& stored, std::uint64_t stored_size,
                                                                   const cls_id& member, std::uint64_t member_size)
    : _text(fmt::format("cannot convert from {} ({} bits) to {} ({} bits)", stored, 8 * stored_size, member,
                        8 * member_size))
{
}
exception_no_suitable_conversion::~exception_no_suitable_conversion() = default;

exception_no_object_library::exception_no_object_library() : _text("no object library found in input stream") {}
exception_no_object_library::~exception_no_object_library() = default;

exception_object_not_found::exception_object_not_found() : _text("no object found in stream") {}
exception_object_not_found::~exception_object_not_found() = default;

exception_unexpected_type_in_stream::exception_unexpected_type_in_stream(const cls_base& expected,
                                                                         const cls_base& found)
    : _text("unexpected type in stream, expected " + expected.clsid().text() + ", found " + found.clsid().text())
{
}
exception_unexpected_type_in_stream::~exception_unexpected_type_in_stream() = default;

// The text is formatted from the parameter, not from _id, so it does not depend on the order in
// which the two members are initialised.
exception_unresolved_pointer::exception_unresolved_pointer(const cls_base& expected, const obj_id& id)
    : _id(id), _text(fmt::format("unresolved object reference: {} {}", expected.clsid(), id))
{
}
// For callers that have only the id and no expected class to name.
exception_unresolved_pointer::exception_unresolved_pointer(const obj_id& id)
    : _id(id), _text(fmt::format("unresolved object reference: {}", id))
{
}
exception_unresolved_pointer::~exception_unresolved_pointer() = default;

// The hint is appended after the id, and the registry's state is the one at the moment the
// exception is constructed.
exception_serializer_not_found::exception_serializer_not_found(const srl_id& id)
    : _id(id), _text("serializer not found: " + static_cast<std::string>(id))
{
    // Without trel::init no class has a serializer id: that is the fault.
    if (!cls_reg::initialised())
        _text += " (trel::init() was not called: call it once at the start of main, before connecting)";
}
exception_serializer_not_found::~exception_serializer_not_found() = default;

exception_type_desc_unknown::exception_type_desc_unknown(const cls_id& id)
    : _text("type desc unknown for class " + id.text())
{
}
exception_type_desc_unknown::~exception_type_desc_unknown() = default;

exception_error_creating_externalizing_node_tree::exception_error_creating_externalizing_node_tree()
    : _text("no layout can be made for the class from its description")
{
}
exception_error_creating_externalizing_node_tree::~exception_error_creating_externalizing_node_tree() = default;

} // namespace trel
