/*
 * Resolves type names to kinds and builds the analyser for a key and value pair. Both names are
 * looked up in one table, and the resulting kinds go to one of two factories, chosen by the key
 * alone. The check for a known name uses the same lookup, so it agrees with what construction
 * accepts. The print functions write the analyser's types and the header's figures to the stream
 * they are given.
 */
#include "tools/treelens/analyser.h"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "tools/treelens/analyser_impl.h"

namespace treelens {

using detail::type_kind;

namespace {

// ---- the types the command line can name ----

struct named_type {
    std::string_view name;
    type_kind kind;
    bool key_only; // no index file holds such values
};

// "float" and "double" read files of 4- and 8-byte floating keys: the tool
// never compares keys, so the integer of the same size reads them alike.
constexpr named_type type_names[] = {
    {"uint8_t", type_kind::u8, false},   {"uint16_t", type_kind::u16, false},
    {"uint32_t", type_kind::u32, false}, {"uint64_t", type_kind::u64, false},
    {"int8_t", type_kind::s8, false},    {"int16_t", type_kind::s16, false},
    {"int32_t", type_kind::s32, false},  {"int64_t", type_kind::s64, false},
    {"float", type_kind::s32, false},    {"double", type_kind::s64, false},
    {"string", type_kind::text, true},   {"long double", type_kind::ldouble, true},
};

// Names must match exactly. With as_key false the key-only rows are passed over, so "string"
// resolves as a key but gives nullopt as a value.
std::optional<type_kind> find_type(std::string_view name, bool as_key) {
    for (const named_type& t : type_names)
        if (t.name == name && (as_key || !t.key_only))
            return t.kind;
    return std::nullopt;
}

} // namespace

namespace detail {

void print_analyser_line(std::FILE* out, std::string_view key, std::string_view value) {
    fmt::print(out, "analyzer<{},{}>\n", key, value);
}

void print_figures(std::FILE* out, const header_figures& h) {
    fmt::print(out, "Tree size (items): {}\n", h.size);
    fmt::print(out, "Block count: {}\n", h.block_count);
    fmt::print(out, "Root block: {}\n", h.root_block);
    fmt::print(out, "Block size: {}\n", h.block_size);
    fmt::print(out, "Block index size: {}\n", h.block_entry_count);
}

} // namespace detail

bool known_type(std::string_view name, bool as_key) { return find_type(name, as_key).has_value(); }

std::unique_ptr<analyser_base> construct_analyser(trel::unbuffered_file& file, std::uint64_t cache_size,
                                                  std::string_view key_name, std::string_view value_name,
                                                  std::FILE* out) {
    auto value = find_type(value_name, false);
    auto key = find_type(key_name, true);
    // Null means that a name does not fit its role: key "string" with value "int32_t" goes on, the
    // reverse stops here.
    if (!value || !key)
        return nullptr;
    // "double" has already become s64 here, so floating keys of 4 and 8 bytes take the integer
    // path; only "string" and "long double" keys branch off.
    if (*key == type_kind::text || *key == type_kind::ldouble)
        return detail::construct_other_key(*key, *value, file, cache_size, out);
    return detail::construct_integer_key(*key, *value, file, cache_size, out);
}

} // namespace treelens
