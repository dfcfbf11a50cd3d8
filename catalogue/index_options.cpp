/*
 * Collects a field index's default options through option_set::add, which clones each value, and
 * returns them by value.
 */
#include "catalogue/index_options.h"

namespace trel::index_options {

option_set default_field_index_options()
{
    static const option_set defaults = [] {
        option_set s;
        s.add(update_within_commit);
        s.add(default_update_buffer_limit);
        s.add(default_cache_size);
        return s;
    }();
    return defaults;
}

} // namespace trel::index_options
