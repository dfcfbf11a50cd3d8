#pragma once
// Sorting many ids at once, as a select of every object of a class does.

#include <vector>

#include "rfx/objects/obj_id.h"

namespace trel {

// Sorts [first, last) ascending by the ids' bits (a radix sort): for the
// ids of a whole class about three times as fast as comparing them.
void sort_ids(std::vector<obj_id>::iterator first, std::vector<obj_id>::iterator last);

} // namespace trel
