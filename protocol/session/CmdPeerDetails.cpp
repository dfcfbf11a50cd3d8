/*
 * Carries this program's serializer and version details to the server.
 */
#include "protocol/session/CmdPeerDetails.h"

#include "srl/bin/srl_bin_reg.h"

namespace trel {

cls<CmdPeerDetails> CmdPeerDetails::kmv_class{"trel::CmdPeerDetails"};

void CmdPeerDetails::kmv_class_init(cls<CmdPeerDetails>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdPeerDetails::_peer_details, "_peer_details");
}

CmdPeerDetails::CmdPeerDetails() = default;
// Only this constructor fills the details from the local registry. The default one leaves that to
// the reader, so a received request describes the sender, not the receiving program.
CmdPeerDetails::CmdPeerDetails(const ref<DBSession>& session) : CmdSessionBase(session)
{
    _peer_details.init(srl_bin_reg::instance());
}
CmdPeerDetails::~CmdPeerDetails() = default;

void CmdPeerDetails::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

const PeerDetails& CmdPeerDetails::peer_details() const { return _peer_details; }

session_needs CmdPeerDetails::needs() const { return session_needs::database; }

} // namespace trel
