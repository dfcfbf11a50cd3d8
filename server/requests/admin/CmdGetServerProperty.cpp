// Reads a property of the server for a logged-in session: key 2, the
// server's version texts; key 3, the switches of its six log channels under
// the default category. Any other key is refused.

#include "protocol/admin/CmdGetServerProperty.h"

#include <memory>

#include "catalogue/db_property.h"
#include "error/VersionInfo.h"
#include "protocol/admin/ResponseProperty.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/requests/admin/catalogue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class get_server_property_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdGetServerProperty&>(cmd);
        if (!connection.session()->authenticated()) {
            catalogue_requests::refuse(request);
            return;
        }
        const db_property_key key = request.property_key();
        std::unique_ptr<db_property> value;
        switch (key.key()) {
        case db_property_key::version:
            value = std::make_unique<trel_version>(VersionInfo::version());
            break;
        case db_property_key::log_settings:
            value = std::make_unique<server_logs>(server_logs::read_log_switches());
            break;
        default:
            catalogue_requests::refuse(request);
            return;
        }
        request.store_response(new ResponseProperty(request.session(), key, std::move(value)));
    }
};

const handler_registration<CmdGetServerProperty, get_server_property_handler> CmdGetServerProperty_handler;

} // namespace

} // namespace trel
