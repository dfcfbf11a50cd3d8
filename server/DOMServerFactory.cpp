/*
 * Makes a server directory's own database in three steps: a check that none exists there, the
 * creation, and a trial opening. The outcome shows only in the log.
 */
#include "server/DOMServerFactory.h"

#include "catalogue/ServerDefinition.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "database/ObjectDB.h"

namespace trel {

void DOMServerFactory::create_server(const std::string& path)
{
    const ServerDefinition::DatabaseDefinition def(database_name::server, path, nullptr);
    if (def.exist()) {
        if (Log::error.active()) {
            Log::error(LogEntry("Server already exist at:"));
            Log::error(LogEntry(path));
        }
        return;
    }
    bool created = false;
    try {
        created = ObjectDB::create(&def);
        if (created) {
            // Opened once: what cannot be opened was not created.
            ObjectDB opened{directory(path)};
        }
    } catch (const std::exception& e) {
        // The trial opening can throw after created became true; without this reset the success
        // line below would follow the logged error.
        created = false;
        if (Log::error.active())
            Log::error(LogEntry(e.what()));
    }
    if (created) {
        if (Log::info.active())
            Log::info(LogEntry("Created server at " + path + "."));
    } else if (Log::error.active()) {
        // Reached without a preceding reason when create returns false instead of throwing.
        Log::error(LogEntry("Creating server at " + path + " failed."));
    }
}

} // namespace trel
