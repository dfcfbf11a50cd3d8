/*
 * Registers a reply that adds no members to ResponseSuccess, so a written instance differs from a
 * plain success only by its class.
 */
#include "protocol/session/ResponseSessions.h"

namespace trel {

cls<ResponseSessions> ResponseSessions::kmv_class{"trel::ResponseSessions"};

void ResponseSessions::kmv_class_init(cls<ResponseSessions>& c)
{
    c.base<ResponseSuccess>();
}

ResponseSessions::ResponseSessions() = default;
ResponseSessions::ResponseSessions(const ref<DBSession>& session) : ResponseSuccess(session) {}
ResponseSessions::~ResponseSessions() = default;


} // namespace trel
