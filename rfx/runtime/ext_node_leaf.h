#pragma once
// The leaves of a layout tree: one node class per primitive value type and
// one per string type. A leaf owns nothing; it knows its description, its
// parent and its offset, and implements the value operations for its type.
//
// No leaf parses or formats numbers: a reader hands over the number or flag
// it parsed together with the text it read. A primitive leaf keeps the
// number (converted by the rules of primitive_cast.h), a string leaf keeps
// the text, whatever setter hands it over.
//
// Of the primitive leaves, only the char and wchar_t ones take text: the
// first byte (sign-extended for wchar_t; 0 for an empty text). The time-point
// leaf copies compiled values of its own type only, stores the epoch for any
// flag, and ignores the raw conversions.
//
// Three pairs of types share a type id ("trel::uint8": char and unsigned
// char; "trel::sint64" and "trel::uint64": long and long long). Layouts built
// from descriptions use the unsigned char, long long and unsigned long long
// leaves.

#include <string>

#include "rfx/descriptors/cls_primitive.h"
#include "rfx/runtime/ext_node.h"

namespace trel {

template <primitive_type T>
class ext_node_primitive final : public ext_node {
public:
    using ext_node::ext_node;
    ~ext_node_primitive() override = default;

    // f.value() with the stored value, or T's zero for a null handle.
    void output(format& f, const internalized_object& o) const override;
    // T's zero.
    void init(const internalized_object& o) const override;
    void destroy(const internalized_object& o) const override;
    void set_string(const internalized_object& o, const std::string& text) const override;
    void set_double(const internalized_object& o, const std::string& text, long double v) const override;
    void set_long(const internalized_object& o, const std::string& text, long v) const override;
    void set_bool(const internalized_object& o, const std::string& text, bool v) const override;
    // T's zero.
    void set_null(const internalized_object& o, const std::string& text) const override;
    void set_primitive_value(const internalized_object& o, const obj_ref& ref) const override;
    // T's zero.
    void unset(const internalized_object& o) const override;
    void to_bool(const char* p, std::size_t n, bool& out) const override;
    void to_double(const char* p, std::size_t n, double& out) const override;
    void from_bool(char* p, std::size_t n, bool v) const override;
    void from_double(char* p, std::size_t n, double v) const override;
    // T's bytes to out.
    void copy_value(const internalized_object& o, void* out) const override;
    void copy_value(const internalized_object& o, const obj_ref& ref) const override;
};

template <class S>
class ext_node_string final : public ext_node {
public:
    using ext_node::ext_node;
    ~ext_node_string() override = default;

    // f.value() with the stored string, or an empty one for a null handle.
    void output(format& f, const internalized_object& o) const override;
    // Constructs an empty string in place.
    void init(const internalized_object& o) const override;
    // Destructs the string in place.
    void destroy(const internalized_object& o) const override;
    // The string becomes text; a wide string gets one character per byte,
    // sign-extended (no multi-byte decoding).
    void set_string(const internalized_object& o, const std::string& text) const override;
    void set_double(const internalized_object& o, const std::string& text, long double v) const override;
    void set_long(const internalized_object& o, const std::string& text, long v) const override;
    void set_bool(const internalized_object& o, const std::string& text, bool v) const override;
    void set_null(const internalized_object& o, const std::string& text) const override;
    // Empties the string.
    void unset(const internalized_object& o) const override;
    // Assigns the stored string to the S at out.
    void copy_value(const internalized_object& o, void* out) const override;

    // The stored string; the shared empty one for a null handle.
    const S& get(const internalized_object& o) const;
    // Replaces the stored string; nothing for a null handle.
    void put(const internalized_object& o, const S& value) const;
};

#define TREL_EXT_NODE_PRIMITIVE_DECL(T) extern template class ext_node_primitive<T>;
TREL_PRIMITIVE_TYPES(TREL_EXT_NODE_PRIMITIVE_DECL)
#undef TREL_EXT_NODE_PRIMITIVE_DECL
extern template class ext_node_string<std::string>;
extern template class ext_node_string<std::wstring>;

} // namespace trel
