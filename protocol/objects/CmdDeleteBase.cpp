/*
 * Request to delete what the session last selected. Its enter, execute and exit go to the same
 * handler, so what enter takes is given back by the handler that took it.
 */
#include "protocol/objects/CmdDeleteBase.h"

namespace trel {

cls<CmdDeleteBase> CmdDeleteBase::kmv_class{"trel::CmdDeleteBase"};

void CmdDeleteBase::kmv_class_init(cls<CmdDeleteBase>& c)
{
    c.base<CmdRequestObjectBase>();
}

CmdDeleteBase::CmdDeleteBase() = default;
CmdDeleteBase::CmdDeleteBase(const ref<DBSession>& session) : CmdRequestObjectBase(session, fetch_options()) {}
CmdDeleteBase::~CmdDeleteBase() = default;

void CmdDeleteBase::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
void CmdDeleteBase::enter(std::istream& in) { enter_with(kmv_class, in); }
void CmdDeleteBase::exit() { exit_with(kmv_class); }

} // namespace trel
