/*
 * Holds the out-of-line destructors of four descriptor roots and queues the items of an array for
 * the walk after a read.
 */
#include "rfx/descriptors/cls_array_base.h"
#include "rfx/descriptors/cls_primitive.h"
#include "rfx/descriptors/cls_sequence_base.h"
#include "rfx/descriptors/cls_string.h"
#include "rfx/objects/post_walk.h"

namespace trel {

cls_primitive_base::~cls_primitive_base() = default;
cls_string_base::~cls_string_base() = default;
cls_sequence_base::~cls_sequence_base() = default;
cls_array_base::~cls_array_base() = default;

void cls_array_base::post_expand(post_walk& walk, void* seq, std::vector<post_step>& next) const
{
    if (!walk.first_visit(seq, *this))
        return;
    const cls_base* item = get_item_t();
    if (!item)
        return;
    // An array of three items adds three steps, each with the same descriptor; an empty one adds
    // none.
    const std::uint64_t n = get_sequence_size(seq);
    for (std::uint64_t i = 0; i < n; ++i)
        next.push_back({item, get_item(seq, i), false});
}

} // namespace trel
