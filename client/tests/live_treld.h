#pragma once
// treld as a process in a temporary directory on a free loopback port, with
// databases made for the tests of one program and open to root; and the
// means to run part of a test in a child process of its own, which starts
// with no serializer of the test's classes.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/ServerDefinition.h"
#include "catalogue/index_options.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "platform/directory.h"
#include "server/DatabaseServer.h"
#include "server/tests/catalogue_server_support.h"
#include "server/types/index_desc.h"
#include "testing/temp_dir.h"
#include "treld/tests/process_harness.h"

namespace livetreld {

class live_treld {
public:
    // Creates the server and its databases and starts treld; an empty
    // failure text when it runs.
    std::string start(const std::vector<std::string>& databases)
    {
        _home = std::make_unique<trel::testkit::temp_dir>();
        std::string failure;
        // A port found free can be taken by another program before treld
        // binds it: then another port, in a new directory.
        for (int attempt = 0; attempt < 5 && !_server; ++attempt) {
            _port = treld_test::free_port();
            _base = _home->path() + "/srv" + std::to_string(attempt);
            const treld_test::finished made =
                treld_test::run({TRELD_PROGRAM, "create", _base, std::to_string(_port), "--set-root-password", "--"},
                                _home->path(), _home->path(), root_password + "\n");
            if (made.status != 0) {
                failure = made.output;
                continue;
            }
            if (const int status = make_databases(databases); status != 0) {
                failure = "making the databases ended with " + std::to_string(status);
                continue;
            }
            auto server = std::make_unique<treld_test::child>(
                std::vector<std::string>{TRELD_PROGRAM, "-f", _base + "/trel.config"}, _home->path(), _home->path());
            if (server->wait_for("Server started from"))
                _server = std::move(server);
            else
                failure = server->output();
        }
        return _server ? std::string() : failure;
    }

    // Waits up to limit for the server to end.
    void stop(std::chrono::milliseconds limit = std::chrono::minutes(2))
    {
        stop_server(limit);
        _home.reset();
    }

    // Stops treld and starts it again on the same directory and port; the
    // failure text, empty when it runs again.
    std::string restart()
    {
        stop_server();
        auto server = std::make_unique<treld_test::child>(
            std::vector<std::string>{TRELD_PROGRAM, "-f", _base + "/trel.config"}, _home->path(), _home->path());
        if (!server->wait_for("Server started from"))
            return server->output();
        _server = std::move(server);
        return {};
    }

    cataloguetest::client login(const std::string& database) const
    {
        return cataloguetest::client(new trel::odb("127.0.0.1", _port, trel::database_name(database),
                                                   trel::user_id("root"), trel::password(root_password)));
    }
    int port() const { return _port; }

    static inline const std::string root_password = "s3cret";

private:
    void stop_server(std::chrono::milliseconds limit = std::chrono::minutes(2))
    {
        if (!_server)
            return;
        ::kill(_server->pid(), SIGTERM);
        EXPECT_EQ(_server->wait_exit(limit), 0) << _server->output();
        _server.reset();
    }

    // Databases are made by the server object in a child process, so that
    // nothing it makes stays in this one.
    int make_databases(const std::vector<std::string>& databases) const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int status = 3;
            try {
                trel::DatabaseServer server("127.0.0.1", treld_test::free_port(),
                                            trel::directory(_base + "/server"), trel::directory(_base + "/databases"),
                                            std::set<trel::DatabaseServer::startup_options>());
                status = 0;
                for (const std::string& name : databases) {
                    auto def = std::make_unique<trel::ServerDefinition::DatabaseDefinition>(
                        trel::database_name(name), _base + "/unused",
                        server.get_serverdef()->server_cache_management.get());
                    def->add_group(server.get_group(trel::group_id("root")));
                    if (!server.create_odb(def))
                        status = 2;
                }
                server.shut_down();
                server.tidy();
            } catch (...) {
                status = 4;
            }
            ::_exit(status);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        // The child made its ids with the generator state it copied from
        // this process; ids are unique per second, so this process makes
        // its next ones in a later second than any of the child's.
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        std::this_thread::sleep_for(std::chrono::seconds(1) - since_epoch % std::chrono::seconds(1) +
                                    std::chrono::milliseconds(5));
        return WEXITSTATUS(status);
    }

    std::unique_ptr<trel::testkit::temp_dir> _home;
    std::unique_ptr<treld_test::child> _server;
    std::string _base;
    int _port = 0;
};

// Part of a test run in a child process: what the child wrote, or its
// failure (it raised, or ended otherwise than with status 0).
struct child_result {
    bool ok;
    std::string text;
};

class child_run {
public:
    // Starts body in a child process; its result goes into a pipe.
    explicit child_run(const std::function<std::string()>& body)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        _pid = ::fork();
        if (_pid == 0) {
            ::close(fds[0]);
            int status = 0;
            std::string text;
            try {
                text = body();
            } catch (const std::exception& e) {
                text = std::string("raised: ") + e.what();
                status = 1;
            } catch (...) {
                text = "raised something";
                status = 1;
            }
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
                if (n <= 0)
                    break;
                done += std::size_t(n);
            }
            ::close(fds[1]);
            ::_exit(status);
        }
        ::close(fds[1]);
        _fd = fds[0];
    }
    ~child_run() { finish(); }
    child_run(const child_run&) = delete;
    child_run& operator=(const child_run&) = delete;

    // Waits for the child's end.
    child_result finish()
    {
        if (_pid <= 0 || _fd < 0)
            return {false, "no child"};
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(_fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, std::size_t(n));
        ::close(_fd);
        _fd = -1;
        int status = 0;
        const bool reaped = ::waitpid(_pid, &status, 0) == _pid;
        _pid = -1;
        const bool ok = reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return {ok, ok ? text : "child ended with status " + std::to_string(status) + ": " + text};
    }

private:
    pid_t _pid = -1;
    int _fd = -1;
};

inline child_result in_child(const std::function<std::string()>& body) { return child_run(body).finish(); }

// A restore lists the source's field indices and leaves making them to its
// caller, as a DBA would; made, a backup of the copy lists them as the
// source's does.
inline void make_source_indices(trel::odb& db, const trel::odb::restore_report& report)
{
    for (const trel::odb::source_index& index : report.source_indices)
        db.create_index(index.cls, index.field,
                        index.kind == "hashmap" ? trel::index_type::hashmap : trel::index_type::btree,
                        trel::index_options::default_field_index_options());
}

} // namespace livetreld
