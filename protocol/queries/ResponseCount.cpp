/*
 * Carries one number on top of a success reply; _count is registered after the base part and stays
 * 0 until a constructor or the reader sets it.
 */
#include "protocol/queries/ResponseCount.h"

namespace trel {

cls<ResponseCount> ResponseCount::kmv_class{"trel::ResponseCount"};

void ResponseCount::kmv_class_init(cls<ResponseCount>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseCount::_count, "_count");
}

ResponseCount::ResponseCount() = default;
ResponseCount::ResponseCount(const ref<DBSession>& session, unsigned long count)
    : ResponseSuccess(session), _count(count)
{
}
ResponseCount::~ResponseCount() = default;


unsigned long ResponseCount::count() const { return _count; }

} // namespace trel
