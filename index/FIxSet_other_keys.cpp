// The sets of the floating, string and object id key types.
#include "index/FIxSet_impl.h"

namespace trel {

template class FIxSet<float>;
template class FIxSet<double>;
template class FIxSet<long double>;
template class FIxSet<fix_string_key>;
template class FIxSet<obj_id>;

} // namespace trel
