#pragma once
// The client record the server made for the session, which the client keeps while its connection
// lasts.

#include "client/types/DBClient.h"
#include "protocol/ResponseSuccess.h"

namespace trel {

class ResponseNewClient : public ResponseSuccess {
public:
    static cls<ResponseNewClient> kmv_class; // "trel::ResponseNewClient"
    static void kmv_class_init(cls<ResponseNewClient>& c);

    // Every member empty; the reader fills them.
    ResponseNewClient();
    ResponseNewClient(const ref<DBSession>& session, const ref<DBClient>& client);
    ~ResponseNewClient() override;

    ref<DBClient> client() const;

private:
    // Reflected, in the order in which they travel.
    ref<DBClient> _client;
};

} // namespace trel
