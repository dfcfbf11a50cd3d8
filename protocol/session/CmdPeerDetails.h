#pragma once
// Tells the server which serializers the client program holds, and its version text; answered with
// the same of the connected database.

#include "client/types/PeerDetails.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdPeerDetails : public CmdSessionBase {
public:
    static cls<CmdPeerDetails> kmv_class; // "trel::CmdPeerDetails"
    static void kmv_class_init(cls<CmdPeerDetails>& c);

    CmdPeerDetails();
    // The serializer ids of the process-wide registry and this program's version.
    explicit CmdPeerDetails(const ref<DBSession>& session);
    ~CmdPeerDetails() override;
    void execute(const DBConnectionIf& connection) override;
    // A logged-in session connected to a database that its user may use now.
    session_needs needs() const override;

    const PeerDetails& peer_details() const;

private:
    // Reflected, in the order in which they travel.
    PeerDetails _peer_details;
};

} // namespace trel
