#pragma once
// The options of field indices: named values for their keys and the set a
// new field index gets when nobody gave one. The server stores and reports
// these options; nothing acts on them.

#include "catalogue/option.h"
#include "catalogue/option_factory.h"

namespace trel::index_options {

// "update_order": index updates after the commit (1) or within it (2).
inline constexpr option_factory<int> update_after_commit{"update_order", 1};
inline constexpr option_factory<int> update_within_commit{"update_order", 2};
inline constexpr option_factory<int> update_buffer_limit{"update_buffer_limit", 1000};
inline constexpr option_factory<int> cache_size{"cache_size", 1000};
inline constexpr option_factory<int> default_update_buffer_limit{"update_buffer_limit", 1000};
inline constexpr option_factory<int> default_cache_size{"cache_size", 1000};

// A fresh copy of the default set: "cache_size" 1000, "update_buffer_limit"
// 1000, "update_order" 2. The set is built once, by the first caller, on
// whichever thread.
option_set default_field_index_options();

} // namespace trel::index_options
