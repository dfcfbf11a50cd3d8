// The first request of a connection: the command loop has already made the
// session (or, on a connection that has one, runs the request in it), so
// the reply only names it.

#include "protocol/session/CmdCreateSession.h"

#include "protocol/ResponseSuccess.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"

namespace trel {

namespace {

class create_session_request : public request_handler {
public:
    void execute(Cmd& request, const DBConnectionIf& connection) override
    {
        request.store_response(new ResponseSuccess(ref<DBSession>(connection.session())));
    }
};

const handler_registration<CmdCreateSession, create_session_request> CmdCreateSession_handler;

} // namespace

} // namespace trel
