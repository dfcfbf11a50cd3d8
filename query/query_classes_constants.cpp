// The descriptors of the literal classes, built before main after those of
// the tree classes.

#include "query/Constant.h"

namespace trel {

#define TREL_DEFINE_CONSTANT(type, spelling)                                                                 \
    template <>                                                                                              \
    cls<Constant<type>> Constant<type>::kmv_class{"trel::Constant<" spelling ">"};
TREL_QUERY_LITERAL_TYPES(TREL_DEFINE_CONSTANT)
#undef TREL_DEFINE_CONSTANT

} // namespace trel
