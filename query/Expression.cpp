/*
 * Supplies the defaults for query nodes that override nothing, and the upkeep of a set node's
 * results. Ids gather in _set in any order, repeats included. Either tidy_results or
 * keep_minimum_count then leaves them ascending, once each.
 */
#include "query/Expression.h"

#include <algorithm>

#include "rfx/objects/obj_id_sort.h"

namespace trel {

Expression::~Expression() = default;

void Expression::execute(const DBConnectionIf&) {}

std::string Expression::as_string() const { return {}; }

SetExpression::~SetExpression() = default;

SetExpression::const_iterator SetExpression::lower_bound() const { return _set.begin(); }

SetExpression::const_iterator SetExpression::upper_bound() const { return _set.end(); }

void SetExpression::tidy_results()
{
    sort_ids(_set.begin(), _set.end());
    // std::unique drops only adjacent repeats, so the sort has to come first.
    _set.erase(std::unique(_set.begin(), _set.end()), _set.end());
}

void SetExpression::keep_minimum_count(unsigned long n)
{
    // With n = 2, the ids 3 1 3 2 sort to 1 2 3 3, in runs of length 1, 1 and 2, so just 3 is
    // kept.
    std::sort(_set.begin(), _set.end());
    result_type kept;
    for (auto run = _set.begin(); run != _set.end();) {
        const auto end = std::find_if(run, _set.end(), [&](const obj_id& id) { return id != *run; });
        if (n != 0 && static_cast<unsigned long>(end - run) >= n)
            kept.push_back(*run);
        run = end;
    }
    _set = std::move(kept);
}

ValueExpression::~ValueExpression() = default;

obj_ref ValueExpression::value() const { return obj_ref(); }

FieldExpression::~FieldExpression() = default;

const field_name& FieldExpression::fieldname() const
{
    // Static, so that the returned reference outlives the call.
    static const field_name not_used;
    return not_used;
}

TypeExpression::~TypeExpression() = default;

const cls_id& TypeExpression::type() const
{
    static const cls_id not_used;
    return not_used;
}

} // namespace trel
