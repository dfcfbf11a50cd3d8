/*
 * Registers the reply and its embedded details. The sending constructor fills _peer_details from
 * the serializer registry after the base has taken the session, while the default constructor
 * leaves them for the reader to fill.
 */
#include "protocol/session/ResponsePeerDetails.h"

namespace trel {

cls<ResponsePeerDetails> ResponsePeerDetails::kmv_class{"trel::ResponsePeerDetails"};

void ResponsePeerDetails::kmv_class_init(cls<ResponsePeerDetails>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponsePeerDetails::_peer_details, "_peer_details");
}

ResponsePeerDetails::ResponsePeerDetails() = default;
ResponsePeerDetails::ResponsePeerDetails(const ref<DBSession>& session, const srl_bin_reg& registry)
    : ResponseSuccess(session)
{
    _peer_details.init(registry);
}
ResponsePeerDetails::~ResponsePeerDetails() = default;


const PeerDetails& ResponsePeerDetails::peer_details() const { return _peer_details; }

} // namespace trel
