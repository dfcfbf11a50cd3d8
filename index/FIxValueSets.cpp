#include <typeinfo>

#include "query/SequenceType.h"
#include "query/literal_types.h"
#include "index/FIxSet.h"

namespace trel {

std::optional<fix_value_set> fix_value_set_of(const SequenceTypePriv& values)
{
    // The exact class counts: a class derived from a literal set is none.
    const std::type_info& type = typeid(values);
#define TREL_FIX_VALUE_SET(T, spelling)                                                                      \
    if (type == typeid(SequenceType<T>))                                                                     \
        return fix_value_set(&static_cast<const SequenceType<T>&>(values).values());
    TREL_QUERY_LITERAL_TYPES(TREL_FIX_VALUE_SET)
#undef TREL_FIX_VALUE_SET
    return std::nullopt;
}

} // namespace trel
