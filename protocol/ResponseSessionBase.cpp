/*
 * Gives replies their session field, copied from the reference the server passes in or left empty
 * for the reader to fill, and hands it out by reference, valid only while the reply lives.
 */
#include "protocol/ResponseSessionBase.h"

namespace trel {

cls<ResponseSessionBase> ResponseSessionBase::kmv_class{"trel::ResponseSessionBase"};

void ResponseSessionBase::kmv_class_init(cls<ResponseSessionBase>& c)
{
    c.base<Response>();
    c.member(&ResponseSessionBase::_session, "_session");
}

ResponseSessionBase::ResponseSessionBase() = default;
ResponseSessionBase::ResponseSessionBase(const ref<DBSession>& session) : _session(session) {}
ResponseSessionBase::~ResponseSessionBase() = default;

const ref<DBSession>& ResponseSessionBase::session() const { return _session; }

} // namespace trel
