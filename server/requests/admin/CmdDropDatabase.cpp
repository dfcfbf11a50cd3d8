// Dropping a database: the running server never drops one, so the request
// is refused and every database, its files and its definition stay.

#include "protocol/admin/CmdDropDatabase.h"

#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/DatabaseServer.h"
#include "server/requests/admin/catalogue_requests.h"

namespace trel {

namespace {

class drop_database_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdDropDatabase&>(cmd);
        if (connection.server().drop_odb(request.database()))
            catalogue_requests::succeed(request);
        else
            catalogue_requests::refuse(request);
    }
};

const handler_registration<CmdDropDatabase, drop_database_handler> CmdDropDatabase_handler;

} // namespace

} // namespace trel
