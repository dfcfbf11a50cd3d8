// A new group of the server's catalogue. Only from the server's own
// database (the command loop has checked that the user administers the
// server); a group that exists already stays as it is and the request is
// refused with exception_name_taken.

#include "protocol/admin/CmdCreateGroup.h"

#include <memory>

#include "error/server_exceptions.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/DatabaseServer.h"
#include "server/requests/admin/catalogue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class create_group_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace cr = catalogue_requests;
        auto& request = static_cast<CmdCreateGroup&>(cmd);
        if (!cr::on_server_database(*connection.session())) {
            cr::refuse(request);
            return;
        }
        cr::edit e(connection.server());
        if (e.group(request.group()))
            throw exception_name_taken("Group '" + request.group().text() +
                                       "' exists already: choose another name, or drop it first");
        auto group = std::make_unique<DBGroup>(request.group(), request.description());
        if (e.commit([&] { return e.server().add_group(group); }))
            cr::succeed(request);
        else
            cr::refuse(request);
    }
};

const handler_registration<CmdCreateGroup, create_group_handler> CmdCreateGroup_handler;

} // namespace

} // namespace trel
