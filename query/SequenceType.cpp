#include "query/SequenceType.h"

namespace trel {

SequenceTypePriv::~SequenceTypePriv() = default;

void SequenceTypePriv::insert(const void*) {}

SequenceTypePriv* SequenceTypePriv::create_sequence(const cls_base& item)
{
    // A program's 8-bit items (char and unsigned char share their class id)
    // are numbers, compared by value: a set of characters stands for the
    // quoted one-character literals of query text, which an 8-bit member
    // takes as bytes and every other member as texts.
    const cls_id id = item.clsid();
    if (id.text() == type_name<unsigned char>::name())
        return new SequenceType<unsigned char>();
    // Otherwise the first type whose class id matches wins: the 64-bit long
    // types before the long long ones.
#define TREL_TRY_SEQUENCE_TYPE(type, spelling)                                                               \
    if (SequenceTypePriv* s = create<type>(id))                                                              \
        return s;
    TREL_QUERY_LITERAL_TYPES(TREL_TRY_SEQUENCE_TYPE)
#undef TREL_TRY_SEQUENCE_TYPE
    return nullptr;
}

} // namespace trel
