/*
 * Turns the session-carrying reply into a success by overriding success() alone; failed() keeps
 * the false it inherits from Response, and derived replies inherit both answers.
 */
#include "protocol/ResponseSuccess.h"

namespace trel {

cls<ResponseSuccess> ResponseSuccess::kmv_class{"trel::ResponseSuccess"};

void ResponseSuccess::kmv_class_init(cls<ResponseSuccess>& c) { c.base<ResponseSessionBase>(); }

ResponseSuccess::ResponseSuccess() = default;
ResponseSuccess::ResponseSuccess(const ref<DBSession>& session) : ResponseSessionBase(session) {}
ResponseSuccess::~ResponseSuccess() = default;

bool ResponseSuccess::success() const { return true; }

} // namespace trel
