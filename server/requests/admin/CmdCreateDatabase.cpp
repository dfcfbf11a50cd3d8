// A new database, made by the running server in a directory it names itself
// under its databases directory, and recorded in the catalogue with its
// groups. Only from the server's own database (the command loop has checked
// that the user administers the server), and every test comes before
// anything is made: a refused request leaves no directory, definition or
// group behind. Groups that do not exist are made, with empty descriptions,
// and stored in the same transaction as the definition. The path the client
// sends is logged and otherwise ignored: the server neither looks at it nor
// uses it.

#include "protocol/admin/CmdCreateDatabase.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "catalogue/group_refs.h"
#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "error/server_exceptions.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "server/DatabaseServer.h"
#include "server/requests/admin/catalogue_requests.h"
#include "database/session_log.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

void create_database_info(DBSession& session, const std::string& text)
{
    if (Log::info.active())
        Log::info(LogEntrySession(typeid(CmdCreateDatabase), logged_session(session), text));
}

class create_database_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        namespace cr = catalogue_requests;
        auto& request = static_cast<CmdCreateDatabase&>(cmd);
        DBSession& session = *connection.session();
        const std::string name = request.database().text();
        const auto failed = [&] {
            if (Log::error.active())
                Log::error(LogEntrySession(typeid(CmdCreateDatabase), logged_session(session),
                                           "Failed creating object model: " + name));
            cr::refuse(request);
        };

        create_database_info(session, "Create object model: " + name);
        create_database_info(session, " file path: " + request.filepath());
        create_database_info(session, " description: " + request.description());
        if (!cr::on_server_database(session))
            return failed();

        DatabaseServer& server = connection.server();
        cr::edit e(server);
        if (server.get_domdef(request.database()))
            throw exception_name_taken("Database '" + name + "' exists already: choose another name, or drop it first");

        // The groups first, so that they are stored with the definition.
        struct found_group {
            group_id id;
            bool made;
        };
        std::vector<found_group> found;
        auto def = std::make_unique<ServerDefinition::DatabaseDefinition>(
            request.database(), std::string(), request.description(), e.definition().server_cache_management.get());
        for (const group_id& id : request.groups()) {
            bool made = false;
            insert_group(def->groups(), e.group_or_new(id, made));
            found.push_back({id, made});
        }
        if (!e.commit([&] { return server.create_odb(def); })) {
            create_database_info(session, "Failed creating object model");
            return failed();
        }
        create_database_info(session, "Created object model: " + name);
        create_database_info(session, "Found object model: " + name);
        for (const found_group& g : found) {
            create_database_info(session, "Looking for: " + g.id.text());
            if (g.made)
                create_database_info(session, "Did not find: " + g.id.text() + ", creating");
            const DBGroup* group = e.group(g.id);
            create_database_info(session, "Found: " + (group ? group->id() : g.id).text());
        }
        cr::succeed(request);
    }
};

const handler_registration<CmdCreateDatabase, create_database_handler> CmdCreateDatabase_handler;

} // namespace

} // namespace trel
