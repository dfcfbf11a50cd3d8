/*
 * Carries the shutdown request, with no data beyond the session.
 */
#include "protocol/session/CmdStopServer.h"

namespace trel {

cls<CmdStopServer> CmdStopServer::kmv_class{"trel::CmdStopServer"};

void CmdStopServer::kmv_class_init(cls<CmdStopServer>& c)
{
    c.base<CmdSessionBase>();
}

CmdStopServer::CmdStopServer() = default;
CmdStopServer::CmdStopServer(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdStopServer::~CmdStopServer() = default;

void CmdStopServer::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
// Stopping affects every session on the server, so this asks for admin rather than login or
// database level.
session_needs CmdStopServer::needs() const { return session_needs::admin; }

} // namespace trel
