/*
 * Passes each comparison to the installed evaluator and frees its operands. The parser pushes an
 * operator without operands, parses them above it, then attaches them with set_args. From then on,
 * deleting the operator deletes its whole subtree.
 */
#include "query/FieldComparison.h"

#include "query/query_evaluator.h"

namespace trel {

FieldComparison::FieldComparison(FieldExpression* left, Expression* right) : _left(left), _right(right) {}

FieldComparison::~FieldComparison()
{
    // Either may still be null, as when a rule fails before set_args; deleting null does nothing.
    delete _left;
    delete _right;
}

void FieldComparison::execute(const DBConnectionIf& connection, TypeIndex& type_index)
{
    if (query_evaluator* e = query_evaluator::installed())
        e->execute(*this, connection, type_index);
}

// Repeated per class because *this then has that class as its static type; one inherited body
// would pass a FieldComparison instead.
#define TREL_FIELD_OPERATOR_BODY(name)                                                                       \
    name::~name() = default;                                                                                 \
    void name::execute(const DBConnectionIf& connection, TypeIndex& type_index)                              \
    {                                                                                                        \
        if (query_evaluator* e = query_evaluator::installed())                                               \
            e->execute(*this, connection, type_index);                                                       \
    }

// An operator declared in the header needs its line here, or its destructor and execute stay
// undefined.
TREL_FIELD_OPERATOR_BODY(Equals)
TREL_FIELD_OPERATOR_BODY(NotEquals)
TREL_FIELD_OPERATOR_BODY(LowerThan)
TREL_FIELD_OPERATOR_BODY(GreaterThan)
TREL_FIELD_OPERATOR_BODY(LowerThanEquals)
TREL_FIELD_OPERATOR_BODY(GreaterThanEquals)
TREL_FIELD_OPERATOR_BODY(Match)
TREL_FIELD_OPERATOR_BODY(In)
TREL_FIELD_OPERATOR_BODY(NotIn)
TREL_FIELD_OPERATOR_BODY(AnyItemsIn)
TREL_FIELD_OPERATOR_BODY(AllItemsIn)
TREL_FIELD_OPERATOR_BODY(NoItemsIn)
TREL_FIELD_OPERATOR_BODY(InSequence)

#undef TREL_FIELD_OPERATOR_BODY

} // namespace trel
