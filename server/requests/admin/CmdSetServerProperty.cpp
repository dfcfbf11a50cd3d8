// Writes a property of the server: key 3, the switches of its log channels.
// Only from the server's own database (the command loop has checked that
// the user administers the server). Only settings of the default category
// count, channel by channel, a later setting over an earlier one; other
// channel numbers are ignored, and a value of another class changes
// nothing.

#include "protocol/admin/CmdSetServerProperty.h"

#include "catalogue/db_property.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/requests/admin/catalogue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class set_server_property_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace cr = catalogue_requests;
        auto& request = static_cast<CmdSetServerProperty&>(cmd);
        if (!cr::on_server_database(*connection.session()) ||
            request.property_key().key() != db_property_key::log_settings) {
            cr::refuse(request);
            return;
        }
        if (const auto* logs = dynamic_cast<const server_logs*>(request.property_value()))
            logs->write_log_switches();
        cr::succeed(request);
    }
};

const handler_registration<CmdSetServerProperty, set_server_property_handler> CmdSetServerProperty_handler;

} // namespace

} // namespace trel
