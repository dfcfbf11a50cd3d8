/*
 * Runs the two counting nodes by handing them to the installed query_evaluator. With none
 * installed, execute does nothing and the count stays as it was, 0 in a new node.
 */
#include "query/Count.h"

#include "query/query_evaluator.h"

namespace trel {

CountAll::CountAll(const cls_id& cls) : _cls_id(cls) {}

CountAll::~CountAll() = default;

void CountAll::execute(const DBConnectionIf& connection)
{
    if (query_evaluator* e = query_evaluator::installed())
        e->execute(*this, connection);
}

obj_ref CountAll::value() const
{
    // Refers to the node's own field, so the result must not outlive the node.
    return obj_ref(cls_reg::get_cls<std::uint64_t>(), const_cast<std::uint64_t*>(&_found_count));
}

Count::Count(const cls_id& cls, SetExpression* expression) : _cls_id(cls), _expression(expression) {}

Count::~Count() { delete _expression; }

void Count::execute(const DBConnectionIf& connection)
{
    if (query_evaluator* e = query_evaluator::installed())
        e->execute(*this, connection);
}

obj_ref Count::value() const
{
    return obj_ref(cls_reg::get_cls<std::uint64_t>(), const_cast<std::uint64_t*>(&_found_count));
}

} // namespace trel
