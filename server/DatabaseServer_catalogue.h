#pragma once
// The database server's catalogue: what only a server made with the public
// constructor has. Included by the server's own units alone.

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <memory>

#include "catalogue/DBUser.h"
#include "catalogue/ServerDefinition.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "platform/directory.h"
#include "database/CommandObjectModel.h"
#include "server/DatabaseServer.h"
#include "database/ObjectDB.h"
#include "server/types/DBSession.h"

namespace trel {

struct DatabaseServer::catalogue {
    // The server's own database sits in server_dir; new databases go under
    // databases_dir.
    catalogue(const directory& server_dir, const directory& databases_dir)
        : server_database(server_dir), server_user(_server_user_id, password()),
          server_odb(std::make_unique<odb>(server_session)), databases_dir(databases_dir), server_dir(server_dir)
    {
    }

    // How a definition records a database directory the server made: relative
    // to the server directory, so that a copy of a server's files (server and
    // databases directories side by side) names its own databases.
    std::string recorded_path(const directory& dir) const;
    // The directory a recorded path names: a relative one under the server
    // directory, an absolute one (as older servers recorded them) as it is.
    directory resolved(const std::string& path) const;

    // The server definition, as read into server_odb's model; it owns what
    // it reaches. Null until read or made, and again after the tidy-up.
    ServerDefinition* serverdef = nullptr;
    // Set when the store reports a change of the server's objects: the next
    // use reads the catalogue again.
    std::atomic<bool> stale{false};
    // The open databases; "trel::server" is server_database, every other
    // entry is owned.
    std::map<database_name, ObjectDB*> doms;
    // The directories of databases a connection is opening (without the
    // server mutex): another connection to one waits for it.
    std::set<std::string> opening;
    // Databases the catalogue stopped naming while they were open: closed to
    // their sessions, which may still point at them, and released (their
    // directory moved aside) with the tidy-up.
    std::vector<ObjectDB*> dropped;

    // Declared before the session, released after it: the session's
    // references are listed with it.
    CommandObjectModel command_model;
    ObjectDB server_database;
    DBSession server_session;
    // Its stored hash is empty, so it never passes a login either.
    DBUser server_user;
    // The catalogue is read again into a new model rather than in place (the
    // definitions own parts that a read in place would have to replace), so
    // this changes with every reading.
    std::unique_ptr<odb> server_odb;
    // Earlier readings: sessions that logged in and databases opened before
    // a change still point into them, so they stay until the tidy-up.
    std::vector<std::pair<std::unique_ptr<odb>, ServerDefinition*>> retired;
    directory databases_dir;
    directory server_dir;
    bool tidied = false;
};

} // namespace trel
