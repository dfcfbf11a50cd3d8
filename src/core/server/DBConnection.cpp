/*
 * Sets up a connection with its own object model and no session yet, and finds its database server
 * through the socket library's base class.
 */
#include "src/core/server/DBConnection.h"

#include <typeinfo>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "src/core/server/DatabaseServer.h"
#include "src/core/server/types/DBSession.h"

namespace trel {

DBConnection::DBConnection() : _model(std::make_unique<CommandObjectModel>())
{
    if (Log::info.active())
        Log::info(LogEntrySession(typeid(DBConnection), _session,
                                  fmt::format("New connection, new session: {}", obj_id::null())));
}

DBConnection::~DBConnection() = default;

DatabaseServer& DBConnection::server() const
{
    streamtools::server_base* owner = connection_base::server();
    // The reference cast throws by itself on a wrong type, but null must be caught before it is
    // dereferenced.
    if (!owner)
        throw std::bad_cast();
    return dynamic_cast<DatabaseServer&>(*owner);
}

} // namespace trel
