/*
 * Turns the session-carrying reply into a failure by overriding failed() alone; success() keeps
 * the false it inherits from Response, and no field is added to the body.
 */
#include "protocol/ResponseFailed.h"

namespace trel {

cls<ResponseFailed> ResponseFailed::kmv_class{"trel::ResponseFailed"};

void ResponseFailed::kmv_class_init(cls<ResponseFailed>& c) { c.base<ResponseSessionBase>(); }

ResponseFailed::ResponseFailed() = default;
ResponseFailed::ResponseFailed(const ref<DBSession>& session) : ResponseSessionBase(session) {}
ResponseFailed::~ResponseFailed() = default;

bool ResponseFailed::failed() const { return true; }

} // namespace trel
