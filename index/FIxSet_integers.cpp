// The sets of the integer and character key types.
#include "index/FIxSet_impl.h"

namespace trel {

template class FIxSet<bool>;
template class FIxSet<char>;
template class FIxSet<signed char>;
template class FIxSet<unsigned char>;
template class FIxSet<wchar_t>;
template class FIxSet<short>;
template class FIxSet<unsigned short>;

} // namespace trel
