#pragma once
// Reading the values of an indexed field straight out of a stored record,
// without building the object: the field's node in the record's serializer,
// the record's body within the mapped data file, and each value converted to
// the set's key type.
//
// Every read is bounded by the record: a body whose lengths or counts run
// past it, a value that cannot be extracted and a stored type that does not
// fit the key type are refused with incompatible_type_for_field_index, and
// nothing outside the record is read.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "error/server_exceptions.h"
#include "rfx/field_name.h"
#include "rfx/objects/obj_id.h"
#include "index/FIxKeyCast.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/srl_exceptions.h"

namespace trel {

// Why a value is refused, as incompatible_type_for_field_index tells it.
namespace fix_refusal {
inline constexpr const char* map = "it is a map, whose entries no index holds (index a member of a "
                                   "simple type, or a sequence of one)";
inline constexpr const char* unreadable = "a stored record cannot be read";
inline constexpr const char* number = "its values are numbers and the index's key type is not a number";
inline constexpr const char* string = "its values are strings and the index's key type is not a string";
inline constexpr const char* id = "its values are object ids and the index's key type is not an object id";
inline constexpr const char* other = "its values are of a type no index holds";
} // namespace fix_refusal

// One stored version of an object as the indices read it: its serializer and
// its body, which ends where the record's footer begins.
struct fix_record {
    srl_bin_node_class* serializer = nullptr;
    const char* body = nullptr;
    std::size_t size = 0;
};

// The record that starts at `record`, of `record_size` bytes (its size in the
// data file): the body between the offsets its header gives, checked to lie
// within the record. Refuses a header that does not fit.
fix_record fix_record_at(srl_bin_node_class* serializer, const char* record, std::size_t record_size);

// Where the values of the indexed field lie in the records of one serializer.
struct fix_field_node {
    enum class shape : unsigned char { single, sequence, map };
    enum class leaf : unsigned char { number, string, id, other };

    // The field among the serializer's children; null when the record's
    // class has no such field (its key is then the default key, once).
    const srl_bin_node* node = nullptr;
    shape form = shape::single;
    // What one value is: a number of the given kind, a string, an object id
    // (pointer or reference), or something no key is made from.
    leaf value = leaf::other;
    fix_value_kind kind = fix_value_kind::other;
};

// Finds the field among the serializer's nodes by path (whole components);
// raises exception_ambiguous_fieldname when several match.
fix_field_node fix_find_field(const srl_bin_node_class& serializer, const field_name& name);

// Calls push(key) for every value of the field in the body, in stored order,
// and answers how many: none for an empty sequence, the default key once
// without a field node. A map that holds entries is refused.
template <class T, class Push>
std::size_t fix_extract(const srl_bin_node_class& s, const fix_field_node& f, const char* body, std::size_t avail,
                        Push&& push)
{
    if (!f.node) {
        push(T{});
        return 1;
    }
    try {
        std::uint64_t count = 1;
        if (f.form != fix_field_node::shape::single) {
            count = s.extract_item_count(f.node, body, avail);
            if (count == 0)
                return 0;
            // Every value takes at least one stored byte.
            if (f.form == fix_field_node::shape::map)
                throw incompatible_type_for_field_index(fix_refusal::map);
            if (count > avail)
                throw incompatible_type_for_field_index(fix_refusal::unreadable);
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            switch (f.value) {
            case fix_field_node::leaf::number: {
                alignas(16) unsigned char bytes[16] = {};
                if (!s.extract(f.node, body, avail, bytes, i))
                    throw incompatible_type_for_field_index(fix_refusal::unreadable);
                if constexpr (fix_numeric_key<T>) {
                    push(fix_number_at<T>(f.kind, bytes));
                } else if constexpr (std::is_same_v<T, obj_id>) {
                    // An object id is stored as its 64-bit number.
                    if (f.kind != fix_value_kind::uint64 && f.kind != fix_value_kind::sint64)
                        throw incompatible_type_for_field_index(fix_refusal::number);
                    push(obj_id(fix_number_at<std::uint64_t>(fix_value_kind::uint64, bytes)));
                } else {
                    throw incompatible_type_for_field_index(fix_refusal::number);
                }
                break;
            }
            case fix_field_node::leaf::string: {
                if constexpr (std::is_same_v<T, fix_string_key>) {
                    std::string text;
                    if (!s.extract(f.node, body, avail, &text, i))
                        throw incompatible_type_for_field_index(fix_refusal::unreadable);
                    push(fix_string_key(text));
                } else {
                    throw incompatible_type_for_field_index(fix_refusal::string);
                }
                break;
            }
            case fix_field_node::leaf::id: {
                if constexpr (std::is_same_v<T, obj_id>) {
                    obj_id id;
                    if (!s.extract(f.node, body, avail, &id, i))
                        throw incompatible_type_for_field_index(fix_refusal::unreadable);
                    push(id);
                } else {
                    throw incompatible_type_for_field_index(fix_refusal::id);
                }
                break;
            }
            default:
                throw incompatible_type_for_field_index(fix_refusal::other);
            }
        }
        return std::size_t(count);
    } catch (const exception_read_failed&) {
        throw incompatible_type_for_field_index(fix_refusal::unreadable);
    } catch (const std::length_error&) {
        throw incompatible_type_for_field_index(fix_refusal::unreadable);
    }
}

} // namespace trel
