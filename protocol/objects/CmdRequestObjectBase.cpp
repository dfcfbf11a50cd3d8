/*
 * Gives the fetch requests their shared reflected options and their common enter, exit and needs.
 */
#include "protocol/objects/CmdRequestObjectBase.h"

namespace trel {

cls<CmdRequestObjectBase> CmdRequestObjectBase::kmv_class{"trel::CmdRequestObjectBase"};

void CmdRequestObjectBase::kmv_class_init(cls<CmdRequestObjectBase>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdRequestObjectBase::_options, "_options");
}

CmdRequestObjectBase::CmdRequestObjectBase() = default;
CmdRequestObjectBase::CmdRequestObjectBase(const ref<DBSession>& session, fetch_options options)
    : CmdSessionBase(session), _options(options)
{
}
CmdRequestObjectBase::~CmdRequestObjectBase() = default;

// A derived request that does not override enter and exit comes through here with this base's
// descriptor, while its execute may pass its own.
void CmdRequestObjectBase::enter(std::istream& in) { enter_with(kmv_class, in); }
void CmdRequestObjectBase::exit() { exit_with(kmv_class); }
session_needs CmdRequestObjectBase::needs() const { return session_needs::database; }

} // namespace trel
