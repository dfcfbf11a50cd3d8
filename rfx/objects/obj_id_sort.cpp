/*
 * Radix-sorts ids in place; the shift functor and std::less must agree on the order, here by
 * unsigned value.
 */
#include "rfx/objects/obj_id_sort.h"

#include <functional>

#include <boost/sort/spreadsort/integer_sort.hpp>

namespace trel {

void sort_ids(std::vector<obj_id>::iterator first, std::vector<obj_id>::iterator last)
{
    boost::sort::spreadsort::integer_sort(
        first, last, [](const obj_id& id, unsigned shift) { return id.value() >> shift; }, std::less<obj_id>());
}

} // namespace trel
