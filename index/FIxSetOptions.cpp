/*
 * Resizes a set's cache only when a usable option differs from its capacity.
 */
#include "index/FIxSetOptions.h"

#include "catalogue/option_value.h"

namespace trel {

void fix_apply_options(FIxSetBase& set, const option_set& options)
{
    const option* cache = options.find("cache_size");
    // A typed set not yet loaded reports 0; resizing it would throw.
    if (!cache || set.cache_capacity() == 0)
        return;
    const auto* blocks = dynamic_cast<const option_value_<int>*>(cache->value());
    // Checked before the cast, which would turn -1 into 2^64-1.
    if (!blocks || blocks->value <= 0)
        return;
    if (std::uint64_t(blocks->value) != set.cache_capacity())
        set.cache_capacity(std::uint64_t(blocks->value));
}

} // namespace trel
