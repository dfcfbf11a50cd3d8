#pragma once
// A database server in the test's own process, so that a test can do to it
// what a real deployment suffers: restart it on the same port, move the
// clock its sessions expire by, hold a class's readers so that a request
// waits, and stop it under a request. It serves a database "faults" to
// root (password "toor") and to the user "tester" (password "first"),
// both of group root.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "catalogue/ServerDefinition.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "database/ObjectDB.h"
#include "platform/directory.h"
#include "platform/streamtools/socket_exceptions.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "server/session_clock.h"
#include "server/tests/catalogue_server_support.h"
#include "server/tests/database_server_start.h"
#include "testing/temp_dir.h"

namespace faulttest {

using cataloguetest::client;

class fault_server {
public:
    static inline const std::string database = "faults";
    static inline const std::string root_password = "toor";
    static inline const std::string tester = "tester";
    static inline const std::string tester_password = "first";

    fault_server()
    {
        offset.store(0);
        _previous_clock = trel::session_clock::set_source(&clock_now);
        trel::DOMServerFactory::create_server(server_dir());
        _port = servertest::free_port();
        start();
        if (!_server->stopped())
            throw std::runtime_error("the first start served");
        _server->set_root_password(trel::password(root_password));
        stop();
        start();
        auto def = std::make_unique<trel::ServerDefinition::DatabaseDefinition>(
            trel::database_name(database), _dir / "unused", _server->get_serverdef()->server_cache_management.get());
        def->add_group(_server->get_group(trel::group_id("root")));
        if (!_server->create_odb(def))
            throw std::runtime_error("database not made");
        client admin = root(trel::database_name::server.text());
        admin->create_user(trel::user_id(tester), trel::password(tester_password), trel::group_id("root"),
                           "the client under test");
    }
    ~fault_server()
    {
        stop();
        trel::session_clock::set_source(_previous_clock);
    }
    fault_server(const fault_server&) = delete;
    fault_server& operator=(const fault_server&) = delete;

    // On the same port as before: a client finds it where it was.
    void start()
    {
        for (int attempt = 0;; ++attempt) {
            try {
                _server = std::make_unique<trel::DatabaseServer>(
                    "127.0.0.1", _port, trel::directory(server_dir()), trel::directory(_dir / "databases"),
                    std::set<trel::DatabaseServer::startup_options>());
                break;
            } catch (const streamtools::exception_socket_bind&) {
                if (attempt >= 100)
                    throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!_server->stopped())
            _accept = std::thread([s = _server.get()] { s->run(); });
    }
    void stop() { servertest::stop_server(_server, _accept); }
    void restart()
    {
        stop();
        start();
    }
    bool running() const { return _server != nullptr; }
    // Moves the sessions' clock on: a session not used for 900 seconds, or
    // whose connection ended 60 seconds before, has expired.
    void advance(std::chrono::seconds by) { offset.fetch_add(by.count()); }

    long port() const { return _port; }
    trel::DatabaseServer& server() { return *_server; }
    // The database's object in the server, once a client connected to it.
    trel::ObjectDB* open_database() const
    {
        const auto open = _server->doms();
        const auto it = open.find(trel::database_name(database));
        return it == open.end() ? nullptr : it->second;
    }

    client root(const std::string& db = database) const
    {
        return client(new trel::odb("127.0.0.1", int(_port), trel::database_name(db), trel::user_id("root"),
                                    trel::password(root_password)));
    }

private:
    static std::int64_t clock_now() { return std::int64_t(std::time(nullptr)) + offset.load(); }
    static inline std::atomic<std::int64_t> offset{0};

    std::string server_dir() const { return _dir / "server"; }

    trel::testkit::temp_dir _dir;
    long _port = 0;
    std::unique_ptr<trel::DatabaseServer> _server;
    std::thread _accept;
    trel::session_clock::source _previous_clock = nullptr;
};

} // namespace faulttest
