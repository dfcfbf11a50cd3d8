/*
 * Carries a client registration request. The session in the base class is its whole content, since
 * the client is found through it.
 */
#include "protocol/session/CmdNewClient.h"

namespace trel {

cls<CmdNewClient> CmdNewClient::kmv_class{"trel::CmdNewClient"};

void CmdNewClient::kmv_class_init(cls<CmdNewClient>& c)
{
    c.base<CmdSessionBase>();
}

CmdNewClient::CmdNewClient() = default;
CmdNewClient::CmdNewClient(const ref<DBSession>& session) : CmdSessionBase(session) {}
CmdNewClient::~CmdNewClient() = default;

void CmdNewClient::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

} // namespace trel
