// The descriptors of the literal-set classes, built before main after those
// of the literal classes.

#include "query/SequenceType.h"

namespace trel {

cls<SequenceTypePriv> SequenceTypePriv::kmv_class{"trel::SequenceTypePriv"};

#define TREL_DEFINE_SEQUENCE_TYPE(type, spelling)                                                            \
    template <>                                                                                              \
    cls<SequenceType<type>> SequenceType<type>::kmv_class{"trel::SequenceType<" spelling ">"};
TREL_QUERY_LITERAL_TYPES(TREL_DEFINE_SEQUENCE_TYPE)
#undef TREL_DEFINE_SEQUENCE_TYPE

} // namespace trel
