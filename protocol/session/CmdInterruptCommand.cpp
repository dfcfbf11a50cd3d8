/*
 * Carries an interrupt request whose only data is the session in the base class. That session is
 * the one to interrupt, so the caller passes the busy one.
 */
#include "protocol/session/CmdInterruptCommand.h"

namespace trel {

cls<CmdInterruptCommand> CmdInterruptCommand::kmv_class{"trel::CmdInterruptCommand"};

void CmdInterruptCommand::kmv_class_init(cls<CmdInterruptCommand>& c)
{
    c.base<CmdSessionBase>();
}

CmdInterruptCommand::CmdInterruptCommand() = default;
CmdInterruptCommand::CmdInterruptCommand(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdInterruptCommand::~CmdInterruptCommand() = default;

void CmdInterruptCommand::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
