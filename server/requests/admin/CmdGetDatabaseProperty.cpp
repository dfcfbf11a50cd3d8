// Reads a property of the session's database for a logged-in session: key
// 1, its statistics. A session connected to no database has none to read,
// and any other key is refused.

#include "protocol/admin/CmdGetDatabaseProperty.h"

#include "catalogue/db_property.h"
#include "protocol/admin/ResponseProperty.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/ObjectDB.h"
#include "server/requests/admin/catalogue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class get_database_property_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdGetDatabaseProperty&>(cmd);
        const DBSession& session = *connection.session();
        const ObjectDB* db = session.authenticated() ? session.database() : nullptr;
        if (!db || request.property_key().key() != db_property_key::statistics) {
            catalogue_requests::refuse(request);
            return;
        }
        request.store_response(new ResponseProperty(request.session(), request.property_key(), db->collect_db_stats()));
    }
};

const handler_registration<CmdGetDatabaseProperty, get_database_property_handler> CmdGetDatabaseProperty_handler;

} // namespace

} // namespace trel
