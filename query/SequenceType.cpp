#include "query/SequenceType.h"

namespace trel {

SequenceTypePriv::~SequenceTypePriv() = default;

void SequenceTypePriv::insert(const void*) {}

SequenceTypePriv* SequenceTypePriv::create_sequence(const cls_base& item)
{
    // In this order the first type whose class id matches wins: characters
    // take "trel::uint8" before unsigned 8-bit integers, and the 64-bit long
    // types before the long long ones.
    const cls_id id = item.clsid();
#define TREL_TRY_SEQUENCE_TYPE(type, spelling)                                                               \
    if (SequenceTypePriv* s = create<type>(id))                                                              \
        return s;
    TREL_QUERY_LITERAL_TYPES(TREL_TRY_SEQUENCE_TYPE)
#undef TREL_TRY_SEQUENCE_TYPE
    return nullptr;
}

} // namespace trel
