/*
 * Owns the filter tree and hands the query to the installed query_evaluator, if there is one. The
 * result range is the filter's own, so limit and offset are not applied here.
 */
#include "query/Select.h"

#include "query/query_evaluator.h"

namespace trel {

Select::Select(const cls_id& cls, SetExpression* filter, unsigned long limit, unsigned long offset)
    : _cls_id(cls), _limit(limit), _offset(offset), _field_comparison(filter)
{
}

Select::~Select() { delete _field_comparison; }

void Select::execute(const DBConnectionIf& connection)
{
    if (query_evaluator* e = query_evaluator::installed())
        e->execute(*this, connection);
}

SetExpression::const_iterator Select::lower_bound() const
{
    // _set stands in when there is no filter to ask.
    return _field_comparison ? _field_comparison->lower_bound() : _set.begin();
}

SetExpression::const_iterator Select::upper_bound() const
{
    return _field_comparison ? _field_comparison->upper_bound() : _set.end();
}

Erase::Erase(const cls_id& cls, SetExpression* filter) : Select(cls, filter, SelectAll::no_limit, 0) {}

Erase::~Erase() = default;

} // namespace trel
