// Files one version of a class in the database's class catalogue.

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/classes/CmdDefineClass.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseSuccess.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"

namespace trel {

namespace {

class define_class_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        // The cast is unchecked: it relies on the registration below pairing this handler with
        // CmdDefineClass.
        auto& request = static_cast<CmdDefineClass&>(cmd);
        DBSession& session = *connection.session();
        const ref<DBSession> self(&session);
        // A session without a login is answered with ResponseFailed before the catalogue is
        // touched.
        if (!session.authenticated()) {
            // Testing active() first spares building the message text while tracing is off.
            if (Log::trace.active())
                Log::trace(LogEntrySession(typeid(CmdDefineClass), request.session(),
                                           "Failed defining class : " + request.class_id().text()));
            request.store_response(new ResponseFailed(self));
            return;
        }
        if (Log::trace.active())
            Log::trace(LogEntrySession(typeid(CmdDefineClass), request.session(), "Defining class : " + request.class_id().text()));
        // Must come before the success reply: if define_class throws, the exception leaves execute
        // and no ResponseSuccess has been stored for a class that was not filed.
        database_of(session).define_class(session, request.serializer_id(), request.class_id(), request.descriptions());
        request.store_response(new ResponseSuccess(self));
    }
};

} // namespace

const handler_registration<CmdDefineClass, define_class_handler> CmdDefineClass_handler;

} // namespace trel
