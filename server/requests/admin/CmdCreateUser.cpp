// A new user of the server's catalogue with its password hash, groups and
// description. Only from the server's own database (the command loop has
// checked that the user administers the server). Groups that do not exist
// are made, with empty descriptions, and stored in the same transaction as
// the user; a user that exists already stays as it is and the request is
// refused, leaving no group behind.

#include "protocol/admin/CmdCreateUser.h"

#include <memory>

#include "error/server_exceptions.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/DatabaseServer.h"
#include "server/requests/admin/catalogue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class create_user_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace cr = catalogue_requests;
        auto& request = static_cast<CmdCreateUser&>(cmd);
        if (!cr::on_server_database(*connection.session())) {
            cr::refuse(request);
            return;
        }
        cr::edit e(connection.server());
        if (e.user(request.user()))
            throw exception_name_taken("User '" + request.user().text() +
                                       "' exists already: choose another name, or drop it first");
        auto user = std::make_unique<DBUser>(request.user(), request.user_password());
        user->description(request.description());
        for (const group_id& id : request.groups()) {
            bool made = false;
            user->add_group(e.group_or_new(id, made));
        }
        if (e.commit([&] { return e.server().add_user(user); }))
            cr::succeed(request);
        else
            cr::refuse(request);
    }
};

const handler_registration<CmdCreateUser, create_user_handler> CmdCreateUser_handler;

} // namespace

} // namespace trel
