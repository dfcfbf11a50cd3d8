#pragma once
// The command loop under test: a database server with a stub catalogue on a
// free loopback port, its accept loop on a thread of its own, and raw
// clients that write requests and read replies as the client library does.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "catalogue/DBUser.h"
#include "catalogue/password.h"
#include "platform/streamtools/socket_exceptions.h"
#include "platform/streamtools/sockstream.h"
#include "protocol/Cmd.h"
#include "protocol/ResponseSessionBase.h"
#include "protocol/tests/wire_model.h"
#include "protocol/wire_io.h"
#include "rfx/objects/default_object_model.h"
#include "rfx/objects/object_list.h"
#include "server/DatabaseServer.h"
#include "server/tests/database_server_start.h"
#include "server/types/DBSession.h"
#include "srl/bin/record_layout.h"
#include "srl/bin/srl_bin.h"

namespace looptest {

// Waits until `done` holds or the time runs out; the final value of `done`.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::minutes(1))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

using servertest::free_port;

// A server whose catalogue knows the users "alice" (password "secret") and
// "root" (password "toor", the one administrator), no database, and counts
// what the serving part asked of it.
class stub_server : public trel::DatabaseServer {
public:
    stub_server(long port, const trel::connection_limits& limits) : DatabaseServer("127.0.0.1", port, limits)
    {
        users.emplace(alice.id(), &alice);
        users.emplace(root.id(), &root);
    }
    ~stub_server() override
    {
        for (trel::DBUser* user : recorded)
            trel::object_list::instance().remove(trel::obj_ref(trel::DBUser::kmv_class, user));
    }

    trel::ref<trel::DBUser> authenticate(const trel::ref<trel::DBSession>& session, const trel::user_id& id,
                                         const trel::SessionPwd& proof) const override
    {
        std::lock_guard lock(_users_mutex);
        const auto it = users.find(id);
        if (it == users.end() || !it->second->authenticate(session, proof))
            return trel::ref<trel::DBUser>();
        trel::ref<trel::DBUser> found(it->second);
        found.set_model(&catalogue);
        recorded.insert(it->second);
        return found;
    }
    trel::ObjectDB* connect(trel::DBSession&, const trel::database_name&) override { return nullptr; }
    bool administers(const trel::DBSession& session) const override { return session.user().ptr_t() == &root; }

    std::atomic<int> databases_shut_down{0};
    std::atomic<int> databases_tidied{0};
    std::atomic<int> refreshes{0};

protected:
    void shut_down_databases() override { ++databases_shut_down; }
    void tidy_databases() override { ++databases_tidied; }
    void refresh_server_objects() override { ++refreshes; }

private:
    trel::DBUser alice{trel::user_id("alice"), trel::password("secret")};
    trel::DBUser root{trel::user_id("root"), trel::password("toor")};
    std::map<trel::user_id, trel::DBUser*> users;
    mutable std::mutex _users_mutex;
    mutable trel::default_object_model catalogue;
    mutable std::set<trel::DBUser*> recorded;
};

// The stub server listening on a free loopback port with its accept loop
// running; stopped, joined and tidied when it goes.
class running_server {
public:
    explicit running_server(const trel::connection_limits& limits = {})
    {
        for (int attempt = 0;; ++attempt) {
            port = free_port();
            try {
                server = std::make_unique<stub_server>(port, limits);
                break;
            } catch (const streamtools::exception_socket_bind&) {
                if (attempt >= 20)
                    throw;
            }
        }
        _accept = std::thread([this] { server->run(); });
    }
    ~running_server() { stop(); }
    running_server(const running_server&) = delete;
    running_server& operator=(const running_server&) = delete;

    // Shuts the server down (when nobody did), waits for the accept loop and
    // tidies up. Does nothing a second time.
    void stop()
    {
        if (!_accept.joinable())
            return;
        server->shut_down();
        _accept.join();
        server->tidy();
    }
    // Waits for the accept loop to end, as a stop from elsewhere makes it.
    bool accept_loop_ends()
    {
        const bool ended = wait_for([this] { return server->stopped(); });
        if (ended && _accept.joinable()) {
            _accept.join();
            server->tidy();
        }
        return ended;
    }

    long port = 0;
    std::unique_ptr<stub_server> server;

private:
    std::thread _accept;
};

// A client socket that writes requests and reads replies as the client
// library does, or writes any bytes.
class raw_client {
public:
    explicit raw_client(long port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), _in(fd)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~raw_client() { ::close(fd); }
    raw_client(const raw_client&) = delete;
    raw_client& operator=(const raw_client&) = delete;

    // The request's library and trailing data, as one write.
    static std::string bytes_of(const trel::Cmd& request)
    {
        std::ostringstream out;
        prototest::wire_model model;
        trel::srl_bin writer(model);
        writer.externalize_graph(out, trel::cls_reg::get_cls(typeid(request)), &request);
        request.post_send(model, out);
        return out.str();
    }

    bool send_bytes(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }
    bool send(const trel::Cmd& request) { return send_bytes(bytes_of(request)); }

    // The next reply; null when the connection ended or the bytes were no
    // reply.
    std::unique_ptr<trel::ResponseSessionBase> receive()
    {
        try {
            prototest::wire_model model;
            trel::srl_bin reader(model);
            return trel::read_reply(reader, _in);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    std::unique_ptr<trel::ResponseSessionBase> exchange(const trel::Cmd& request)
    {
        if (!send(request))
            return nullptr;
        return receive();
    }

    // Exactly that many bytes, bypassing the reply reader (which must have
    // nothing buffered); false when the connection ended first.
    bool receive_bytes(std::string& bytes, std::size_t size)
    {
        bytes.resize(size);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::recv(fd, bytes.data() + done, size - done, 0);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }
    // One library, whole, by the size its header announces, bypassing the
    // reply reader (which must have nothing buffered); false when the
    // connection ended first.
    bool receive_library(std::string& bytes)
    {
        using namespace trel::record_layout;
        if (!receive_bytes(bytes, std::size_t(library_header_size)))
            return false;
        std::uint64_t records = 0;
        for (int i = 7; i >= 0; --i)
            records = records << 8 | static_cast<unsigned char>(bytes[std::size_t(12 + i)]);
        if (records > (std::uint64_t(1) << 24))
            return false;
        std::string rest;
        if (!receive_bytes(rest, std::size_t(records)))
            return false;
        bytes += rest;
        return true;
    }

    // Whether the server closes the connection within the time, skipping
    // what it still sends.
    bool closed_by_server(std::chrono::milliseconds limit = std::chrono::minutes(1))
    {
        if (_in.rdbuf()->in_avail() > 0)
            _in.ignore(_in.rdbuf()->in_avail());
        const auto end = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
        }
    }

    // The reading side, for what follows a reply (an object reply's records).
    streamtools::isockstream& in() { return _in; }

    int fd;
    bool connected = false;

private:
    streamtools::isockstream _in;
};

// The session a reply names, as the client keeps it.
inline trel::ref<trel::DBSession> named(const trel::ResponseSessionBase& reply)
{
    return trel::ref<trel::DBSession>(reply.session().object_id());
}

// The class id of a reply; "none" for no reply.
inline std::string class_of(const trel::ResponseSessionBase* reply)
{
    if (!reply)
        return "none";
    return trel::ResponseSessionBase::kmv_class.get_concrete_type(reply).clsid().text();
}

} // namespace looptest
