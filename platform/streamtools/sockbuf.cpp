/*
 * Instantiates both socket buffers for char and wchar_t, matching the header's extern
 * declarations.
 */
#include "platform/streamtools/sockbuf.h"

namespace streamtools {

template class basic_isockbuf<char>;
template class basic_isockbuf<wchar_t>;
template class basic_osockbuf<char>;
template class basic_osockbuf<wchar_t>;

} // namespace streamtools
