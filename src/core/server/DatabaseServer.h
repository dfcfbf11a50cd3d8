#pragma once
// The running server: it listens for clients and runs every accepted
// connection on a thread of its own, keeps the server's own database and the
// server definition, owns the open databases, checks logins and lets
// sessions connect to databases (the session side of it is SessionServer),
// and observes the server's own stored objects.
//
// So far the class with its bases and what sessions call; its construction,
// databases, users, connections and shutdown come with the command loop.

#include "platform/streamtools/server.h"
#include "src/core/server/DBConnection.h"
#include "src/core/server/ObjectObserver.h"
#include "src/core/server/SessionServer.h"

namespace trel {

class DatabaseServer : public streamtools::server<DBConnection, streamtools::thread_multi>,
                       public ObjectObserver,
                       public SessionServer {
public:
    ~DatabaseServer() override;
};

} // namespace trel
