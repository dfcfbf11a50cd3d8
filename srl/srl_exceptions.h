#pragma once
// Failures of the binary serializer. Each keeps its message in a text of its
// own (the root text stays empty). None is reflected: a failure in the server
// reaches a client only as exception_unknown with its type name and text.
// Object ids print as 16 lower-case hexadecimal digits, numbers in decimal.

#include <cstdint>
#include <string>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/objects/obj_id.h"
#include "rfx/srl_id.h"
#include "srl/exception_kmv_srl_base.h"

namespace trel {

// "unknown field " and the field's path. Nothing raises it.
class exception_unknown_field : public exception_kmv_srl_base {
public:
    explicit exception_unknown_field(const std::string& field);
    ~exception_unknown_field() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// A stored serializer node without a field path; the text says whose.
class exception_expected_field_name : public exception_kmv_srl_base {
public:
    explicit exception_expected_field_name(const std::string& text);
    ~exception_expected_field_name() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// A serializer id text that is not 64 characters long; the text is the
// rejected id text.
class exception_invalid_srl_id : public exception_kmv_srl_base {
public:
    explicit exception_invalid_srl_id(const std::string& text);
    ~exception_invalid_srl_id() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// "Value undefined: " member_type " " owner "::" member. Nothing raises it.
class exception_undefined_value : public exception_kmv_srl_base {
public:
    exception_undefined_value(const cls_id& owner, const cls_id& member_type, const std::string& member);
    ~exception_undefined_value() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// Reading a graph or a stored record failed.
class exception_read_failed : public exception_kmv_srl_base {
public:
    // The text is the whole message.
    explicit exception_read_failed(const std::string& text);
    // "Error reading object " id " while reading at " position ", chunk size "
    // chunk " of total object size " total.
    exception_read_failed(const obj_id& id, std::uint64_t position, std::uint64_t chunk, std::uint64_t total);
    ~exception_read_failed() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// Writing a copied record failed.
class exception_write_failed : public exception_kmv_srl_base {
public:
    // "Error writing object " id " while reading at " position ", chunk size "
    // chunk " of total object size " total.
    exception_write_failed(const obj_id& id, std::uint64_t position, std::uint64_t chunk, std::uint64_t total);
    ~exception_write_failed() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// No converter from a stored primitive type to the member's type.
// "cannot convert from " stored " (" bits " bits) to " member " (" bits " bits)".
class exception_no_suitable_conversion : public exception_kmv_srl_base {
public:
    // Sizes in bytes.
    exception_no_suitable_conversion(const cls_id& stored, std::uint64_t stored_size, const cls_id& member,
                                     std::uint64_t member_size);
    ~exception_no_suitable_conversion() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// A library header or a record id block with the wrong id (also an empty
// stream). The server's command loop takes it as a closed connection.
class exception_no_object_library : public exception_kmv_srl_base {
public:
    exception_no_object_library();
    ~exception_no_object_library() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// A library that counts no records, or whose root the object model skipped.
class exception_object_not_found : public exception_kmv_srl_base {
public:
    exception_object_not_found();
    ~exception_object_not_found() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// The root read does not cast to the expected class.
class exception_unexpected_type_in_stream : public exception_kmv_srl_base {
public:
    exception_unexpected_type_in_stream(const cls_base& expected, const cls_base& found);
    ~exception_unexpected_type_in_stream() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// A pointer whose target is neither among the objects read nor known to the
// object model.
class exception_unresolved_pointer : public exception_kmv_srl_base {
public:
    // The binary reader names the pointer's class: "unresolved object
    // reference: " class id " " id.
    exception_unresolved_pointer(const cls_base& expected, const obj_id& id);
    // The XML reader's form: "unresolved object reference: " id.
    explicit exception_unresolved_pointer(const obj_id& id);
    ~exception_unresolved_pointer() override;
    const char* what() const noexcept override { return _text.c_str(); }

    const obj_id& id() const { return _id; }

private:
    obj_id _id;
    std::string _text;
};

// No serializer for a record's serializer id.
class exception_serializer_not_found : public exception_kmv_srl_base {
public:
    explicit exception_serializer_not_found(const srl_id& id);
    ~exception_serializer_not_found() override;
    const char* what() const noexcept override { return _text.c_str(); }

    const srl_id& id() const { return _id; }

private:
    srl_id _id;
    std::string _text;
};

// No type description for an old-version or run-time record.
class exception_type_desc_unknown : public exception_kmv_srl_base {
public:
    explicit exception_type_desc_unknown(const cls_id& id);
    ~exception_type_desc_unknown() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// No layout can be made from a type description.
class exception_error_creating_externalizing_node_tree : public exception_kmv_srl_base {
public:
    exception_error_creating_externalizing_node_tree();
    ~exception_error_creating_externalizing_node_tree() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

} // namespace trel
