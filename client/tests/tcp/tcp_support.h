#pragma once
// Test support for the TCP client: a remote model connected to a scripted
// server, and the lines the client logs.

#include <mutex>
#include <string>
#include <vector>

#include "client/ClientObjectModel.h"
#include "client/ODBClientIf.h"
#include "client/tests/model_support.h"
#include "client/tests/tcp/scripted_server.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "error/server_exceptions.h"

namespace clienttest {

// Collects the messages of the error, trace and info categories while it
// lives, as "error|<message>" and so on.
class log_lines : public trel::LogOutput {
public:
    log_lines()
    {
        for (trel::Log* l : {&trel::Log::error, &trel::Log::trace, &trel::Log::info})
            l->add_output(this);
    }
    ~log_lines() override
    {
        for (trel::Log* l : {&trel::Log::error, &trel::Log::trace, &trel::Log::info})
            l->remove_output(this);
    }
    void output(const trel::LogEntry& entry) override
    {
        std::lock_guard lock(_mutex);
        _lines.push_back(entry.log()->name() + "|" + entry.message());
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(_mutex);
        return _lines;
    }
    void clear()
    {
        std::lock_guard lock(_mutex);
        _lines.clear();
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

// A remote model; connect() runs the handshake with the scripted server.
struct remote_client {
    remote_client() : client(dynamic_cast<trel::ODBClientIf&>(model.client_if())) {}
    ~remote_client() { model.free_all(); }
    remote_client(const remote_client&) = delete;
    remote_client& operator=(const remote_client&) = delete;

    void connect(const scripted_server& server, const std::string& user = "ann", const std::string& pwd = "secret",
                 const std::string& database = "shop")
    {
        model.connect("127.0.0.1", server.port(), trel::database_name(database), trel::user_id(user),
                      trel::password(pwd));
    }

    trel::ClientObjectModel model;
    trel::ODBClientIf& client;
};

// The requests a client sends in a good handshake.
inline const std::vector<std::string>& handshake_classes()
{
    static const std::vector<std::string> classes{"trel::CmdCreateSession", "trel::CmdLogin",
                                                  "trel::CmdConnect",       "trel::CmdNewClient",
                                                  "trel::CmdPeerDetails",   "trel::CmdPeerDetails",
                                                  "trel::CmdObjectStatus"};
    return classes;
}

// The ways a server says it no longer knows a session (it restarted, or the
// session expired): the exception a failure reply carries, made anew.
struct forgotten_session {
    const char* name;
    trel::exception_odb_base* (*carried)();
};
inline const std::vector<forgotten_session>& forgotten_sessions()
{
    static const std::vector<forgotten_session> ways{
        {"unknown session", []() -> trel::exception_odb_base* { return new trel::exception_invalid_session_id(); }},
        {"expired session", []() -> trel::exception_odb_base* { return new trel::exception_session_expired(); }},
    };
    return ways;
}

} // namespace clienttest
