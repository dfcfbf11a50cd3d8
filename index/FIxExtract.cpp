/*
 * Prepares values for field indices from serialized records. One function checks a record's header
 * and yields the range of its body; the other finds a named field among the serializer's nodes and
 * says whether it is a sequence, a map or a single value, and of which kind. The two share no
 * state, and both refuse bad input by throwing.
 */
#include "index/FIxExtract.h"

#include <cstring>

#include "srl/bin/nodes/srl_bin_node_id.h"
#include "srl/bin/nodes/srl_bin_node_map.h"
#include "srl/bin/nodes/srl_bin_node_primitive.h"
#include "srl/bin/nodes/srl_bin_node_sequence.h"
#include "srl/bin/nodes/srl_bin_node_string.h"

namespace trel {

namespace {

// The record header's offsets, from the record's first byte.
constexpr std::size_t record_size_at = 12;
constexpr std::size_t body_offset_at = 28;
constexpr std::size_t footer_offset_at = 36;
constexpr std::size_t smallest_record = 100;
constexpr std::size_t footer_size = 4;

// Copies the bytes because offsets such as 28 and 36 are not multiples of 8, so a direct read
// could be misaligned.
std::int64_t word(const char* record, std::size_t at)
{
    std::int64_t w;
    std::memcpy(&w, record + at, sizeof(w));
    return w;
}

// A leaf that matches no branch leaves f.value as it was.
void classify(const srl_bin_node* leaf, fix_field_node& f)
{
    if (const auto* p = dynamic_cast<const srl_bin_node_primitive*>(leaf)) {
        f.kind = fix_value_kind_of(p->class_id());
        if (fix_is_number(f.kind))
            f.value = fix_field_node::leaf::number;
    } else if (dynamic_cast<const srl_bin_node_string<std::string>*>(leaf)) {
        f.value = fix_field_node::leaf::string;
    } else if (dynamic_cast<const srl_bin_node_id*>(leaf)) {
        f.value = fix_field_node::leaf::id;
    }
}

} // namespace

fix_record fix_record_at(srl_bin_node_class* serializer, const char* record, std::size_t record_size)
{
    // Null and size come first, so the header reads stay within the record.
    if (!record || record_size < smallest_record || std::memcmp(record, "KMV", 3) != 0 ||
        word(record, record_size_at) != std::int64_t(record_size))
        throw incompatible_type_for_field_index(fix_refusal::unreadable);
    const std::int64_t body = word(record, body_offset_at);
    const std::int64_t footer = word(record, footer_offset_at);
    const std::int64_t end = std::int64_t(record_size - footer_size);
    // With 150 bytes the footer must be at 146; a body at 96 is then 50 bytes long.
    if (body < 96 || footer < body || footer != end)
        throw incompatible_type_for_field_index(fix_refusal::unreadable);
    return fix_record{serializer, record + body, std::size_t(footer - body)};
}

fix_field_node fix_find_field(const srl_bin_node_class& serializer, const field_name& name)
{
    fix_field_node f;
    const auto found = serializer.get_node(name);
    if (found.size() > 1)
        throw exception_ambiguous_fieldname::from_nodes(name.text(), found.begin(), found.end());
    if (found.empty())
        return f;
    f.node = *found.begin();
    if (const auto* seq = dynamic_cast<const srl_bin_node_sequence*>(f.node)) {
        f.form = fix_field_node::shape::sequence;
        // The first element node stands for the whole sequence.
        if (!seq->nodes().empty())
            classify(seq->nodes().front(), f);
    } else if (dynamic_cast<const srl_bin_node_map*>(f.node)) {
        f.form = fix_field_node::shape::map;
    } else {
        classify(f.node, f);
    }
    return f;
}

} // namespace trel
