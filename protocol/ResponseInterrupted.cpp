/*
 * Differs from the plain success reply only in its class: it adds no field and inherits the true
 * answer of success().
 */
#include "protocol/ResponseInterrupted.h"

namespace trel {

cls<ResponseInterrupted> ResponseInterrupted::kmv_class{"trel::ResponseInterrupted"};

void ResponseInterrupted::kmv_class_init(cls<ResponseInterrupted>& c)
{
    c.base<ResponseSuccess>();
}

ResponseInterrupted::ResponseInterrupted() = default;
ResponseInterrupted::ResponseInterrupted(const ref<DBSession>& session) : ResponseSuccess(session) {}
ResponseInterrupted::~ResponseInterrupted() = default;


} // namespace trel
