/*
 * Turns the two runtime kinds into compile-time types with nested dispatches, value outside and
 * key inside, so that construct is instantiated here for 64 pairs of integer types.
 */
#include "tools/treelens/analyser_impl.h"

namespace treelens::detail {

std::unique_ptr<analyser_base> construct_integer_key(type_kind key, type_kind value, trel::unbuffered_file& file,
                                                     std::uint64_t cache_size, std::FILE* out) {
    return with_integer_type(value, [&](auto v) {
        return with_integer_type(key, [&](auto k) {
            return construct<typename decltype(k)::type, typename decltype(v)::type>(file, cache_size, out);
        });
    });
}

} // namespace treelens::detail
