/*
 * Registers a request whose payload is a vector of per-object entries, and the entry type as a
 * reflected class of its own. The request adds the vector to the CmdSessionBase part; its execute,
 * enter and exit all hand over the same class descriptor.
 */
#include "protocol/objects/CmdObjectStatus.h"

namespace trel {

// This unit registers the request, then the entry it carries.
cls<CmdObjectStatus> CmdObjectStatus::kmv_class{"trel::CmdObjectStatus"};
cls<CmdObjectStatus::ClientInfo> CmdObjectStatus::ClientInfo::kmv_class{"trel::CmdObjectStatus::ClientInfo"};

void CmdObjectStatus::kmv_class_init(cls<CmdObjectStatus>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdObjectStatus::_client_status, "_client_status");
}

// An entry has no reflected base: it is its id and two version numbers, without any session data.
void CmdObjectStatus::ClientInfo::kmv_class_init(cls<ClientInfo>& c)
{
    c.member(&ClientInfo::id, "id");
    c.member(&ClientInfo::client_version, "client_version");
    c.member(&ClientInfo::download_version, "download_version");
}

CmdObjectStatus::CmdObjectStatus() = default;
CmdObjectStatus::CmdObjectStatus(const ref<DBSession>& session, const std::vector<ClientInfo>& status)
    : CmdSessionBase(session), _client_status(status)
{
}
CmdObjectStatus::~CmdObjectStatus() = default;

void CmdObjectStatus::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }
void CmdObjectStatus::enter(std::istream& in) { enter_with(kmv_class, in); }
void CmdObjectStatus::exit() { exit_with(kmv_class); }
// The stored versions belong to a database, so a session alone is not enough.
session_needs CmdObjectStatus::needs() const { return session_needs::database; }

} // namespace trel
