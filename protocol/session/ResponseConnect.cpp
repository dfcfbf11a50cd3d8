/*
 * Registers the connect reply with ResponseSuccess as its one reflected base and no members of its
 * own, so only inherited state travels.
 */
#include "protocol/session/ResponseConnect.h"

namespace trel {

cls<ResponseConnect> ResponseConnect::kmv_class{"trel::ResponseConnect"};

void ResponseConnect::kmv_class_init(cls<ResponseConnect>& c)
{
    c.base<ResponseSuccess>();
}

ResponseConnect::ResponseConnect() = default;
ResponseConnect::ResponseConnect(const ref<DBSession>& session) : ResponseSuccess(session) {}
ResponseConnect::~ResponseConnect() = default;


} // namespace trel
