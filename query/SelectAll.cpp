/*
 * Passes the query to the installed query_evaluator and presents a window on the ids in _set, cut
 * by offset and limit. Both bounds are worked out from the current size of _set, so a pair of
 * iterators fits together only while _set is unchanged.
 */
#include "query/SelectAll.h"

#include <algorithm>
#include <string>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "query/query_evaluator.h"

namespace trel {

namespace {

void trace_bound(const char* which, std::size_t size)
{
    if (Log::trace.active())
        Log::trace(LogEntry(std::string("SelectAll::") + which + "() _set.size() = " + std::to_string(size)));
}

} // namespace

SelectAll::SelectAll(const cls_id& cls, unsigned long limit, unsigned long offset)
    : _cls_id(cls), _limit(limit), _offset(offset)
{
}

SelectAll::~SelectAll() = default;

void SelectAll::execute(const DBConnectionIf& connection)
{
    if (query_evaluator* e = query_evaluator::installed())
        e->execute(*this, connection);
}

SetExpression::const_iterator SelectAll::lower_bound() const
{
    trace_bound("lower_bound", _set.size());
    return _set.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(_offset, _set.size()));
}

SetExpression::const_iterator SelectAll::upper_bound() const
{
    trace_bound("upper_bound", _set.size());
    if (_limit == no_limit)
        return _set.end();
    // offset + limit, saturated: both come from the wire.
    const std::uint64_t room = no_limit - _offset;
    // Offset 10 and limit 5 end at 15, cut to 12 if the set holds 12 ids. A limit of no_limit - 3
    // exceeds the room of no_limit - 10, so the sum would wrap.
    const std::uint64_t end = _limit > room ? no_limit : _offset + _limit;
    return _set.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(end, _set.size()));
}

EraseAll::EraseAll(const cls_id& cls) : SelectAll(cls, no_limit, 0) {}

EraseAll::~EraseAll() = default;

} // namespace trel
