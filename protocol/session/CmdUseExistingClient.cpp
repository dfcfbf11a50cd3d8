/*
 * Carries a reference to a client record that already exists, next to the session that is to use
 * it.
 */
#include "protocol/session/CmdUseExistingClient.h"

namespace trel {

cls<CmdUseExistingClient> CmdUseExistingClient::kmv_class{"trel::CmdUseExistingClient"};

void CmdUseExistingClient::kmv_class_init(cls<CmdUseExistingClient>& c)
{
    c.base<CmdSessionBase>();
    // Reflected as "client" although the field is _client; the text, not the field name, is what
    // reflection sees.
    c.member(&CmdUseExistingClient::_client, "client");
}

CmdUseExistingClient::CmdUseExistingClient() = default;
CmdUseExistingClient::CmdUseExistingClient(const ref<DBSession>& session, const ref<DBClient>& client)
    : CmdSessionBase(session), _client(client)
{
}
CmdUseExistingClient::~CmdUseExistingClient() = default;

void CmdUseExistingClient::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

ref<DBClient> CmdUseExistingClient::client() const { return _client; }

} // namespace trel
