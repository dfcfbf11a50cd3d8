/*
 * Connects the program's served_server interface to the real DatabaseServer.
 * database_server_backend hands out two callables: one creates the server database in the server
 * directory, the other builds a database_server that owns a DatabaseServer and forwards calls to
 * it. Settings and flags are translated once, while that object is constructed, so later changes
 * to them do not reach its limits or options.
 */
#include "treld/served_server.h"

#include <algorithm>
#include <chrono>

#include "catalogue/password.h"
#include "platform/directory.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "treld/console.h"

namespace trel::treld {

namespace {

class database_server final : public served_server {
public:
    database_server(const server_settings& settings, const startup_flags& flags)
        : _server(settings.host, settings.port, directory(settings.server_directory),
                  directory(settings.database_directory), options(flags), limits(settings))
    {
    }

    void run() override
    {
        // A first start has stopped already: there is nothing to accept.
        if (!_server.stopped())
            _server.run();
    }
    void shut_down() override { _server.shut_down(); }
    void tidy() override { _server.tidy(); }
    // Only the hash is kept.
    bool set_root_password(const std::string& clear) override
    {
        bool access_given = false;
        // access_given starts false, so the message appears only when the call reports a repair;
        // the result is returned separately from it.
        const bool set = _server.set_root_password(password(clear), &access_given);
        if (access_given)
            say("Root had no group of \"trel::server\": it is in group 'root' again, which that database holds.\n");
        return set;
    }

private:
    static connection_limits limits(const server_settings& settings)
    {
        // Negative values are raised to 0 before the conversion to unsigned, where -1 would become
        // a huge connection limit. A max_unfetched of 0 or less keeps the default of
        // connection_limits instead.
        connection_limits l;
        l.max_connections = std::size_t(std::max(0, settings.max_connections));
        l.login_time = std::chrono::seconds(std::max(0, settings.login_seconds));
        if (settings.max_unfetched > 0)
            l.max_unfetched = std::uint64_t(settings.max_unfetched);
        return l;
    }
    static std::set<DatabaseServer::startup_options> options(const startup_flags& flags)
    {
        std::set<DatabaseServer::startup_options> set;
        if (flags.log_object_ids)
            set.insert(DatabaseServer::startup_options::log_object_ids);
        return set;
    }

    DatabaseServer _server;
};

} // namespace

server_backend database_server_backend()
{
    server_backend backend;
    // The lambdas capture nothing and get their settings at each call, so the returned backend
    // depends on no local of this function.
    backend.create_server_database = [](const server_settings& settings) {
        DOMServerFactory::create_server(settings.server_directory);
    };
    backend.make_server = [](const server_settings& settings,
                             const startup_flags& flags) -> std::unique_ptr<served_server> {
        return std::make_unique<database_server>(settings, flags);
    };
    return backend;
}

} // namespace trel::treld
