/*
 * Finds an object's body through the offset stored in its own record.
 */
#include "store/object_location.h"

#include <cstring>

namespace trel {

const char* object_location::srl_object(const char* data) const
{
    const char* record = object(data);
    std::int64_t ix = 0;
    // Copied bytewise, since byte 28 need not be aligned for a 64-bit load.
    std::memcpy(&ix, record + 28, sizeof ix);
    return record + ix;
}

} // namespace trel
