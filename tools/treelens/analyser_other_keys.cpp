/*
 * Dispatches on the integer type of the value and then tests the key: text selects the string key,
 * and every other kind, integers included, gets the long double tree.
 */
#include "tools/treelens/analyser_impl.h"

namespace treelens::detail {

std::unique_ptr<analyser_base> construct_other_key(type_kind key, type_kind value, trel::unbuffered_file& file,
                                                   std::uint64_t cache_size, std::FILE* out) {
    return with_integer_type(value, [&](auto v) {
        using V = typename decltype(v)::type;
        if (key == type_kind::text)
            return construct<text_key, V>(file, cache_size, out);
        return construct<long double, V>(file, cache_size, out);
    });
}

} // namespace treelens::detail
