#pragma once
// Test support: a server on a free loopback port whose answers a test
// scripts. Every accepted connection is served on a thread of its own: the
// server reads one request after the other as treld does (the request's
// library, then its trailing data), records it, and does what the script
// answers: write a reply (and trailing bytes), write raw bytes, close the
// connection without a reply, or keep the reply back until the test releases
// it. The handshake() script answers the handshake of a client of user
// "ann" with password "secret" on database "shop".

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/Cmd.h"
#include "protocol/Response.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/obj_version.h"
#include "rfx/objects/ref.h"
#include "server/types/DBSession.h"

namespace clienttest {

// One request as the server read it.
struct received_request {
    // Accepted connections count from 0.
    int connection = 0;
    std::string cls;
    trel::obj_id session;
    std::shared_ptr<trel::Cmd> request;
    // The trailing library of a commit: its record count and bytes.
    std::int64_t trailing_records = 0;
    std::string trailing;

    template <class T>
    const T& as() const
    {
        return dynamic_cast<const T&>(*request);
    }
};

// What the server does with one request.
struct scripted_answer {
    enum class kind { reply, raw, close, hold, cut };
    kind what = kind::reply;
    std::unique_ptr<trel::Response> reply;
    // Written after the reply, or alone for raw.
    std::string bytes;

    static scripted_answer send(trel::Response* reply, std::string trailing = {});
    static scripted_answer raw_bytes(std::string bytes);
    // Closes the connection: the client sees its request read and no reply.
    static scripted_answer close();
    // Writes the bytes (a reply cut short), then closes the connection.
    static scripted_answer cut(std::string bytes);
    // Keeps the connection waiting until release(); then answers with reply.
    static scripted_answer hold(trel::Response* reply);
};

class scripted_server {
public:
    using script = std::function<scripted_answer(const received_request&)>;

    static constexpr std::uint64_t session_id = 0x5E5510000001ull;
    static constexpr std::uint64_t client_id = 0xC11E0000001ull;
    static trel::ref<trel::DBSession> session();

    explicit scripted_server(script answer);
    // Closes every connection and waits for the threads.
    ~scripted_server();
    scripted_server(const scripted_server&) = delete;
    scripted_server& operator=(const scripted_server&) = delete;

    long port() const { return _port; }

    // What was received so far, in order.
    std::vector<received_request> received() const;
    std::vector<std::string> classes() const;
    // Waits until n requests were received (false after 20 s).
    bool wait_for_requests(std::size_t n) const;
    int connections() const { return _accepted.load(); }

    // Shuts every open connection down and waits until its thread has
    // closed it: the server closed the connections between two operations.
    void close_connections();
    // Lets held answers go.
    void release();
    // Closes the listening socket: new connections are refused.
    void stop_listening();

    // The answers of the handshake (and of the object status exchange):
    // null for another request.
    static scripted_answer handshake(const received_request& r);
    // handshake(), and a plain refusal for any other request.
    static scripted_answer handshake_or_refuse(const received_request& r);

    // The stored records of the objects, as a reply's trailing data.
    static std::string records(const std::vector<std::pair<trel::obj_ref, trel::obj_id>>& objects,
                               trel::obj_version version = trel::obj_version(1));

private:
    struct connection;

    void accept_loop();
    void serve(connection& c);

    script _answer;
    int _listener = -1;
    long _port = 0;
    std::atomic<bool> _stopping{false};
    std::atomic<bool> _stop_listening{false};
    std::atomic<int> _accepted{0};
    std::thread _acceptor;

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<received_request> _received;
    std::vector<std::unique_ptr<connection>> _connections;
    bool _released = false;
};

} // namespace clienttest
