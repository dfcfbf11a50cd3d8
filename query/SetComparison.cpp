/*
 * Owns the two operands of a set operator and forwards evaluation, together with the caller's type
 * index, to the installed query_evaluator. Without an evaluator, execute does nothing.
 */
#include "query/SetComparison.h"

#include "query/query_evaluator.h"

namespace trel {

SetComparison::SetComparison(SetExpression* left, SetExpression* right) : _left(left), _right(right) {}

// Left and right must be different objects, since both are deleted; a null operand is harmless.
SetComparison::~SetComparison()
{
    delete _left;
    delete _right;
}

void SetComparison::execute(const DBConnectionIf& connection, TypeIndex& type_index)
{
    if (query_evaluator* e = query_evaluator::installed())
        e->execute(*this, connection, type_index);
}

// The body is repeated for each operator because *this then has the operator's own type when the
// evaluator's overload is chosen; the inherited body would pass a SetComparison.
#define TREL_SET_OPERATOR_BODY(name)                                                                         \
    name::~name() = default;                                                                                 \
    void name::execute(const DBConnectionIf& connection, TypeIndex& type_index)                              \
    {                                                                                                        \
        if (query_evaluator* e = query_evaluator::installed())                                               \
            e->execute(*this, connection, type_index);                                                       \
    }

TREL_SET_OPERATOR_BODY(SetUnion)
TREL_SET_OPERATOR_BODY(SetISect)
TREL_SET_OPERATOR_BODY(SetDiff)

#undef TREL_SET_OPERATOR_BODY

} // namespace trel
