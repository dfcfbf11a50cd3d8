#pragma once
// Buffers kept from one use to the next: emptied for the next use with
// their room, unless one large use grew them past a bound, so that a single
// large commit or request does not hold its memory for good.

#include <cstddef>

namespace trel {

// Empties c (a vector or string); its room stays unless it exceeds `most`
// elements.
template <class C>
void empty_keeping_room(C& c, std::size_t most)
{
    if (c.capacity() > most)
        C().swap(c);
    else
        c.clear();
}

} // namespace trel
