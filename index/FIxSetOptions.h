#pragma once
// The options of a field index that act on its set. "cache_size" is the
// number of blocks the set's block cache holds; an option that a user can
// set and read back should also do what it says. The other keys
// ("update_order", "update_buffer_limit") are kept and reported and act on
// nothing.

#include "catalogue/option.h"
#include "index/FIxSetBase.h"

namespace trel {

// Applies the options to a loaded set: a "cache_size" of a positive 32-bit
// count resizes its cache (which writes back first only what changed). A
// value of another kind, or not above 0, leaves the cache as it is.
void fix_apply_options(FIxSetBase& set, const option_set& options);

} // namespace trel
