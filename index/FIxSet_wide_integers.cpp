// The sets of the 32- and 64-bit integer key types.
#include "index/FIxSet_impl.h"

namespace trel {

template class FIxSet<int>;
template class FIxSet<unsigned int>;
template class FIxSet<long>;
template class FIxSet<unsigned long>;
template class FIxSet<long long>;
template class FIxSet<unsigned long long>;

} // namespace trel
