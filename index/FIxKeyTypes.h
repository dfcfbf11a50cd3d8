#pragma once
// The key types of the field-index sets: per key type the class id of its
// set, the class id of the fields that select it, and how many pairs fit a
// block of the set's file.

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "rfx/objects/obj_id.h"
#include "btree/FIxString.h"

namespace trel {

// The key of string fields: their first 16 characters.
using fix_string_key = FIxString<std::string, 16, char>;

inline constexpr std::size_t fix_block_size = 4096;

// The largest even number of pairs that fit a block with their child
// numbers: N pairs and N + 1 children after two header words.
template <class K>
constexpr std::size_t fix_entries_per_block()
{
    constexpr std::size_t pair = sizeof(std::pair<K, obj_id>);
    std::size_t n = (fix_block_size - 4 * sizeof(std::uint64_t)) / (pair + sizeof(std::uint64_t));
    return n - n % 2;
}

template <class K>
struct fix_key;

#define TREL_FIX_KEY(K, set_id)                                                                              \
    template <>                                                                                              \
    struct fix_key<K> {                                                                                      \
        static constexpr const char* set_class_id = set_id;                                                  \
    }

TREL_FIX_KEY(bool, "FIxSet<bool>");
TREL_FIX_KEY(char, "FIxSet<char>");
TREL_FIX_KEY(signed char, "FIxSet<signed char>");
TREL_FIX_KEY(unsigned char, "FIxSet<unsigned char>");
TREL_FIX_KEY(wchar_t, "FIxSet<wchar_t>");
TREL_FIX_KEY(short, "FIxSet<signed short>");
TREL_FIX_KEY(unsigned short, "FIxSet<unsigned short>");
TREL_FIX_KEY(int, "FIxSet<signed int>");
TREL_FIX_KEY(unsigned int, "FIxSet<unsigned int>");
TREL_FIX_KEY(long, "FIxSet<signed long>");
TREL_FIX_KEY(unsigned long, "FIxSet<unsigned long>");
TREL_FIX_KEY(long long, "FIxSet<signed long long>");
TREL_FIX_KEY(unsigned long long, "FIxSet<unsigned long long>");
TREL_FIX_KEY(float, "FIxSet<float>");
TREL_FIX_KEY(double, "FIxSet<double>");
TREL_FIX_KEY(long double, "FIxSet<long double>");
TREL_FIX_KEY(fix_string_key, "FIxSet<FIxString<std::string, 16> >");
TREL_FIX_KEY(obj_id, "FIxSet<__KMV_NS__::obj_id>");

#undef TREL_FIX_KEY

// The 16 key types that hold numbers (characters and bool included).
template <class K>
inline constexpr bool fix_numeric_key = std::is_arithmetic_v<K>;

// Calls f.template operator()<K>() for every key type, in the factory's order.
template <class F>
void for_each_fix_key(F&& f)
{
    f.template operator()<bool>();
    f.template operator()<char>();
    f.template operator()<signed char>();
    f.template operator()<unsigned char>();
    f.template operator()<wchar_t>();
    f.template operator()<short>();
    f.template operator()<unsigned short>();
    f.template operator()<int>();
    f.template operator()<unsigned int>();
    f.template operator()<long>();
    f.template operator()<unsigned long>();
    f.template operator()<long long>();
    f.template operator()<unsigned long long>();
    f.template operator()<float>();
    f.template operator()<double>();
    f.template operator()<long double>();
    f.template operator()<fix_string_key>();
    f.template operator()<obj_id>();
}

} // namespace trel
