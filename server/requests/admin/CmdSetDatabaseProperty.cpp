// Writes a property of the session's database: key 4, the automatic
// creation of field indices; key 5, that of type indices; each a bool value.
// Only from the server's own database (the command loop has checked that
// the user administers the server). The switch is stored with the
// database's configuration. Another key or a value of another class changes
// nothing and is still answered with success.

#include "protocol/admin/CmdSetDatabaseProperty.h"

#include <mutex>

#include "catalogue/db_property.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_DOMInterface.h"
#include "database/local_odb.h"
#include "server/requests/admin/catalogue_requests.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class set_database_property_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace cr = catalogue_requests;
        auto& request = static_cast<CmdSetDatabaseProperty&>(cmd);
        const DBSession& session = *connection.session();
        if (!cr::on_server_database(session)) {
            cr::refuse(request);
            return;
        }
        ObjectDB& db = *session.database();
        const std::uint32_t key = request.property_key().key();
        const auto* on = dynamic_cast<const db_property_value<bool>*>(request.property_value());
        if (on && (key == db_property_key::auto_field_index || key == db_property_key::auto_type_index)) {
            if (key == db_property_key::auto_field_index)
                db.auto_field_index(on->value());
            else
                db.auto_type_index(on->value());
            std::lock_guard lock(db.catalogue_mutex());
            db.dom_interface().dom()->commit_all();
        }
        cr::succeed(request);
    }
};

const handler_registration<CmdSetDatabaseProperty, set_database_property_handler> CmdSetDatabaseProperty_handler;

} // namespace

} // namespace trel
