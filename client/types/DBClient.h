#pragma once
// The server's record of the client of one session in one database: the
// client index the database gave it and the client's peer details. Only the
// record's identity travels: neither member is reflected.

#include "client/types/ClientIx.h"
#include "client/types/PeerDetails.h"
#include "rfx/descriptors/cls.h"

namespace trel {

class DBClient {
public:
    static cls<DBClient> kmv_class; // "trel::DBClient"
    static void kmv_class_init(cls<DBClient>&) {}

    // Index 0, empty details.
    DBClient() = default;
    virtual ~DBClient();

    ClientIx clientix() const { return _clientix; }
    void clientix(ClientIx ix) { _clientix = ix; }

    PeerDetails& client_details() { return _client_details; }
    const PeerDetails& client_details() const { return _client_details; }
    void client_details(const PeerDetails& details) { _client_details = details; }

private:
    ClientIx _clientix;
    PeerDetails _client_details;
};

} // namespace trel
