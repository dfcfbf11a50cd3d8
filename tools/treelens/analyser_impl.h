#pragma once
// The analyser templates behind construct_analyser, for its source files only:
// every tree instantiation lives in one of two sources, which compile side by
// side.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "btree/FIxString.h"
#include "btree/btree.h"
#include "tools/treelens/analyser.h"

namespace treelens::detail {

enum class type_kind { u8, u16, u32, u64, s8, s16, s32, s64, text, ldouble };

// The key of text fields as the server stores it.
using text_key = trel::FIxString<std::string, 16, char>;

// Pairs per block of a tree over K and V: the largest even N with
// N x (pair size + 8) <= 4064, the rule the server's trees are made by, so
// that the block's two words, N pairs and N + 1 child numbers fit a block.
template <class K, class V>
constexpr std::uint64_t pairs_per_block() {
    constexpr std::uint64_t n = (block_size - 32) / (sizeof(std::pair<K, V>) + 8);
    return n - n % 2;
}

// The name printed for each type in the analyser line.
template <class T>
inline constexpr std::string_view printed_name = "";
template <>
inline constexpr std::string_view printed_name<std::uint8_t> = "unsigned char";
template <>
inline constexpr std::string_view printed_name<std::uint16_t> = "unsigned short";
template <>
inline constexpr std::string_view printed_name<std::uint32_t> = "unsigned int";
template <>
inline constexpr std::string_view printed_name<std::uint64_t> = "unsigned long";
template <>
inline constexpr std::string_view printed_name<std::int8_t> = "signed char";
template <>
inline constexpr std::string_view printed_name<std::int16_t> = "short";
template <>
inline constexpr std::string_view printed_name<std::int32_t> = "int";
template <>
inline constexpr std::string_view printed_name<std::int64_t> = "long";
template <>
inline constexpr std::string_view printed_name<text_key> = "FIxString<std::string,16,char>";
template <>
inline constexpr std::string_view printed_name<long double> = "long double";

struct header_figures {
    std::uint64_t size, block_count, root_block, block_size, block_entry_count;
};

// "analyzer<K,V>" with the printed names.
void print_analyser_line(std::FILE* out, std::string_view key, std::string_view value);
// The five lines of `info`.
void print_figures(std::FILE* out, const header_figures& h);

template <std::size_t Size>
using unsigned_of =
    std::conditional_t<Size == 1, std::uint8_t,
                       std::conditional_t<Size == 2, std::uint16_t,
                                          std::conditional_t<Size == 4, std::uint32_t, std::uint64_t>>>;

// The pair types a tree is made over for keys K and values V: pairs of the
// same size and alignment, so blocks of the same layout. The tool never looks
// at a key or a value, so one tree per layout reads the files of every type
// pair of that layout alike (nine trees serve all eighty pairs).
template <class K, class V>
struct stored_pair {
    using key = unsigned_of<(sizeof(K) > sizeof(V) ? sizeof(K) : sizeof(V))>;
    using value = key;
};
template <class V>
struct stored_pair<text_key, V> {
    using key = text_key;
    using value = unsigned_of<sizeof(V)>;
};
template <class V>
struct stored_pair<long double, V> {
    using key = long double;
    using value = std::uint64_t;
};

// A read-only tree of N pairs per block over the file. Its destructor writes
// nothing, so the analyser is released like any object.
template <class Key, class Value, std::uint64_t N>
class analyser final : public analyser_base {
public:
    using order = trel::btree_insert_op<Key, Value>;
    using tree_type =
        trel::btree<Key, Value, order, order, block_size, N, trel::type_traits<Key>, trel::type_traits<Value>>;

    analyser(trel::unbuffered_file& file, std::uint64_t cache_size)
        : _tree(file, cache_size, order{}, order{}, [] {}, trel::btree_access::read_only) {}

    void info(std::FILE* out) override {
        print_figures(out, {_tree.size(), _tree.block_count(), _tree.root_block(), _tree.block_size(),
                            _tree.block_entry_count()});
    }

private:
    tree_type _tree;
};

// Prints the analyser line for K and V to out, then opens the tree of their
// layout; an error opening it passes on.
template <class K, class V>
std::unique_ptr<analyser_base> construct(trel::unbuffered_file& file, std::uint64_t cache_size, std::FILE* out) {
    using stored_key = typename stored_pair<K, V>::key;
    using stored_value = typename stored_pair<K, V>::value;
    static_assert(sizeof(std::pair<K, V>) == sizeof(std::pair<stored_key, stored_value>) &&
                      alignof(std::pair<K, V>) == alignof(std::pair<stored_key, stored_value>),
                  "the stored pairs must lay out blocks as the pairs of K and V do");
    print_analyser_line(out, printed_name<K>, printed_name<V>);
    return std::make_unique<analyser<stored_key, stored_value, pairs_per_block<K, V>()>>(file, cache_size);
}

// Calls f with the std::type_identity of the integer type of the kind.
template <class F>
auto with_integer_type(type_kind kind, F&& f) {
    switch (kind) {
    case type_kind::u8:
        return f(std::type_identity<std::uint8_t>{});
    case type_kind::u16:
        return f(std::type_identity<std::uint16_t>{});
    case type_kind::u32:
        return f(std::type_identity<std::uint32_t>{});
    case type_kind::u64:
        return f(std::type_identity<std::uint64_t>{});
    case type_kind::s8:
        return f(std::type_identity<std::int8_t>{});
    case type_kind::s16:
        return f(std::type_identity<std::int16_t>{});
    case type_kind::s32:
        return f(std::type_identity<std::int32_t>{});
    case type_kind::s64:
    default:
        return f(std::type_identity<std::int64_t>{});
    }
}

// Analysers for integer keys, and for text and long double keys; the values
// are integers. Each prints the analyser line first.
std::unique_ptr<analyser_base> construct_integer_key(type_kind key, type_kind value, trel::unbuffered_file& file,
                                                     std::uint64_t cache_size, std::FILE* out);
std::unique_ptr<analyser_base> construct_other_key(type_kind key, type_kind value, trel::unbuffered_file& file,
                                                   std::uint64_t cache_size, std::FILE* out);

} // namespace treelens::detail
