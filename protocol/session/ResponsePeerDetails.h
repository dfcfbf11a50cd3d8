#pragma once
// The serializer ids the connected database holds and the server's version text. The client sends
// along with a commit only the serializers these lack.

#include "client/types/PeerDetails.h"
#include "protocol/ResponseSuccess.h"

namespace trel {

class ResponsePeerDetails : public ResponseSuccess {
public:
    static cls<ResponsePeerDetails> kmv_class; // "trel::ResponsePeerDetails"
    static void kmv_class_init(cls<ResponsePeerDetails>& c);

    ResponsePeerDetails();
    // Every serializer id of the registry and this program's version.
    ResponsePeerDetails(const ref<DBSession>& session, const srl_bin_reg& registry);
    ~ResponsePeerDetails() override;

    const PeerDetails& peer_details() const;

private:
    // Reflected, in the order in which they travel.
    PeerDetails _peer_details;
};

} // namespace trel
