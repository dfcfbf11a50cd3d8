/*
 * Registers the reply with its base and its one member, so _client travels after the session; the
 * descriptor creates an empty instance, the reader fills it, and client() hands the record out.
 */
#include "protocol/session/ResponseNewClient.h"

namespace trel {

cls<ResponseNewClient> ResponseNewClient::kmv_class{"trel::ResponseNewClient"};

void ResponseNewClient::kmv_class_init(cls<ResponseNewClient>& c)
{
    c.base<ResponseSuccess>();
    c.member(&ResponseNewClient::_client, "_client");
}

ResponseNewClient::ResponseNewClient() = default;
ResponseNewClient::ResponseNewClient(const ref<DBSession>& session, const ref<DBClient>& client)
    : ResponseSuccess(session), _client(client)
{
}
ResponseNewClient::~ResponseNewClient() = default;


ref<DBClient> ResponseNewClient::client() const { return _client; }

} // namespace trel
