#pragma once
// One accepted connection of the server: its socket, peer and serving thread
// (the socket library's part), the session bound to it and its own object
// model. So far what sessions use of it; the command loop that runs on it
// comes with the server object.

#include <memory>

#include "platform/streamtools/connection.h"
#include "platform/streamtools/sockstream.h"
#include "src/core/server/CommandObjectModel.h"
#include "src/core/server/DBConnectionIf.h"

namespace trel {

class DBSession;

class DBConnection : public streamtools::basic_connection<streamtools::isockstream, streamtools::osockstream>,
                     public DBConnectionIf {
public:
    // No session yet; a new object model.
    DBConnection();
    ~DBConnection() override;

    // The bound session, or null.
    DBSession* session() const override { return _session; }
    // The server that accepted the connection; std::bad_cast when that is
    // not the database server (or when there is none).
    DatabaseServer& server() const override;

    // The model of the connection's request and reply graphs, in which the
    // bound session is recorded under its id.
    CommandObjectModel& cmd_object_model() const { return *_model; }

private:
    DBSession* _session = nullptr;
    std::unique_ptr<CommandObjectModel> _model;
};

} // namespace trel
