#pragma once
// What the two client-record requests (a new client, the session's existing
// one) share: the refusal of a session that never logged in, and the reply
// naming the record, each with its log lines.

#include <typeinfo>

#include "rfx/objects/ref.h"

namespace trel {

class Cmd;
class DBClient;
class DBSession;

namespace client_record_replies {

// True for a logged-in session; otherwise the request is answered with a
// plain failure naming `named` and the refusal is logged for `reporter`.
bool logged_in(Cmd& request, DBSession& session, const ref<DBSession>& named, const std::type_info& reporter);

// Answers ResponseNewClient naming `named` and the record, and logs the
// record and its client index.
void answer(Cmd& request, DBSession& session, const ref<DBSession>& named, const ref<DBClient>& client,
            const std::type_info& reporter);

} // namespace client_record_replies
} // namespace trel
