#pragma once
// Room in a hash table for a number of further elements, made before they
// are entered.

#include <algorithm>
#include <cstddef>

namespace trel {

// Room for `more` elements without a rehash while they go in; a table that
// must grow at least doubles, so that a read of batch after batch does not
// rehash once per batch.
template <class Table>
void make_room(Table& table, std::size_t more)
{
    const std::size_t wanted = table.size() + more;
    if (double(wanted) <= double(table.bucket_count()) * double(table.max_load_factor()))
        return;
    table.reserve(std::max(wanted, 2 * table.size()));
}

} // namespace trel
