// Replies come from the server: outside input for the client, which reads
// them, and the objects, ids, names, descriptions, listings and counts they
// carry, into what its caller gets. Whatever a server answers, each
// operation of the TCP client returns or raises, and the next one works as
// before: no crash, no hang, no leak.
//
// A server in this process answers on a loopback port: each request gets
// the next piece of the input as its answer. A piece that is too long leaves
// bytes behind that no request asked for (the client then opens a new
// connection); one that is too short leaves the client waiting, and the
// server ends its side of the connection once it sees the client asleep with
// nothing new sent. So the handshake, a selection and its fetches, and the
// side connection that asks for serializers all meet pieces of the input.
//
// Input: one byte whose low two bits give the number of operations less
// one, a byte per operation, then the pieces: each a 16-bit little-endian
// length and that many bytes (the last takes what is left).
//
// The kept seeds hold a real server's answers (see recording_proxy), so
// that the fuzzer starts from replies that read and mutates them.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/Queue.h"
#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/ClientObjectModel.h"
#include "client/ODBClientIf.h"
#include "query/Count.h"
#include "query/SelectAll.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/types/class_desc_versions.h"
#include "server/types/index_desc.h"
#include "server/types/object_meta_data.h"
#include "trel/rfx.h"

namespace clientreplyfuzz {

// The class the selections read into.
struct item {
    std::int32_t n = 0;
    std::string s;
    item* next = nullptr;
    std::vector<std::int32_t> v;
    virtual ~item() = default;

    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::n, "n");
        c.member(&item::s, "s");
        c.member(&item::next, "next");
        c.member(&item::v, "v");
    }
    static inline trel::cls<item> kmv_class{"clientreplyfuzz::item"};
};

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// A thread's scheduling state: whether it sleeps, and how often it went to
// sleep so far.
struct thread_state {
    bool asleep = false;
    long sleeps = -1;
    bool operator==(const thread_state&) const = default;
};

thread_state state_of(long tid)
{
    thread_state s;
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(task + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size())
        s.asleep = text[close + 2] == 'S';
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            s.sleeps = std::stol(line.substr(line.find(':') + 1));
    return s;
}

// The listening socket, made once on a free loopback port.
struct listener {
    int fd = -1;
    int port = 0;
    listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            broken("no listening socket");
        port = ntohs(a.sin_port);
    }
};

// Answers each request with the next piece; see the top of the file.
class piece_server {
public:
    piece_server(const listener& l, std::vector<std::string> pieces, long client)
        : _listener(l.fd), _pieces(std::move(pieces)), _client(client)
    {
        if (::pipe2(_stop, O_CLOEXEC) != 0)
            broken("no pipe");
        _thread = std::thread([this] { serve(); });
    }
    ~piece_server()
    {
        const char b = 0;
        if (::write(_stop[1], &b, 1) != 1)
            broken("cannot stop the server");
        _thread.join();
        for (const connection& c : _connections)
            ::close(c.fd);
        // Connections the client opened and the server never took.
        for (;;) {
            pollfd p{_listener, POLLIN, 0};
            if (::poll(&p, 1, 0) != 1)
                break;
            const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                break;
            ::close(fd);
        }
        ::close(_stop[0]);
        ::close(_stop[1]);
    }

private:
    struct connection {
        int fd;
        bool asked = false; // bytes came since the last answer
        bool ended = false; // this side is shut down
    };

    void serve()
    {
        thread_state acted = state_of(_client);
        thread_state seen{};
        for (;;) {
            std::vector<pollfd> fds{{_stop[0], POLLIN, 0}, {_listener, POLLIN, 0}};
            for (const connection& c : _connections)
                fds.push_back({c.fd, POLLIN, 0});
            const std::size_t polled = _connections.size();
            ::poll(fds.data(), fds.size(), 1);
            if (fds[0].revents)
                return;
            for (std::size_t i = 0; i < polled; ++i) {
                if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(_connections[i].fd, buffer, sizeof buffer);
                if (n > 0)
                    _connections[i].asked = true;
            }
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    _connections.push_back({fd});
                    // What the client sent on it before it slept is read
                    // before the client counts as waiting.
                    seen = {};
                    continue;
                }
            }
            // The client waits when it sleeps, stays so over two looks, and
            // has either gone to sleep since the last answer or sent a
            // request since (it may have slept in its read before the
            // request was read). What an answer wakes it to is counted from
            // the look before it: the client may take the answer and sleep
            // again before a look after it.
            const thread_state now = state_of(_client);
            const bool asked = std::any_of(_connections.begin(), _connections.end(),
                                           [](const connection& c) { return c.asked && !c.ended; });
            const bool waiting = now.asleep && (now.sleeps != acted.sleeps || asked) && now == seen;
            seen = now;
            if (!waiting)
                continue;
            // An answer of no bytes leaves the client asleep as it was: the
            // next looks end its wait.
            if (answer())
                acted = now;
            seen = {};
        }
    }

    // The next piece to the connection that asked, with the write side
    // ended when none is left; or, when none asked, the end of every
    // connection's write side: the client waits for more than it got.
    // Whether the client got anything to wake it.
    bool answer()
    {
        for (connection& c : _connections) {
            if (!c.asked || c.ended)
                continue;
            c.asked = false;
            if (_next < _pieces.size()) {
                const std::string& piece = _pieces[_next++];
                if (piece.empty())
                    return false;
                if (::send(c.fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
                    c.ended = true;
            } else {
                ::shutdown(c.fd, SHUT_WR);
                c.ended = true;
            }
            return true;
        }
        bool ended = false;
        for (connection& c : _connections)
            if (!c.ended) {
                ::shutdown(c.fd, SHUT_WR);
                c.ended = ended = true;
            }
        return ended;
    }

    int _listener;
    std::vector<std::string> _pieces;
    std::size_t _next = 0;
    long _client;
    int _stop[2] = {-1, -1};
    std::vector<connection> _connections;
    std::thread _thread;
};

// Seeds of real answers. With TREL_FUZZ_REPLY_SERVER naming the port of a
// treld on the loopback (a user "ann" with the password "secret" and a
// database "shop" of its own), each connection of the client is passed on
// to it, and its answers are written to the file TREL_FUZZ_REPLY_SEED as
// this target's input with the same operations: each request's answer one
// piece, in the order the requests went out.
class recording_proxy {
public:
    recording_proxy(const listener& l, int server_port) : _listener(l.fd), _server_port(server_port)
    {
        if (::pipe2(_stop, O_CLOEXEC) != 0)
            broken("no pipe");
        _thread = std::thread([this] { serve(); });
    }
    // The answers, once the client is done.
    std::vector<std::string> stop()
    {
        const char b = 0;
        if (::write(_stop[1], &b, 1) != 1)
            broken("cannot stop the proxy");
        _thread.join();
        for (const link& k : _links) {
            ::close(k.client);
            ::close(k.server);
        }
        ::close(_stop[0]);
        ::close(_stop[1]);
        return std::move(_answers);
    }

private:
    struct link {
        int client;
        int server;
        int answer = -1;       // the answer the server's bytes go to
        bool answered = false; // bytes came since the last request
    };

    int connect_server() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(_server_port));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            broken("no server to record");
        return fd;
    }

    void serve()
    {
        for (;;) {
            std::vector<pollfd> fds{{_stop[0], POLLIN, 0}, {_listener, POLLIN, 0}};
            for (const link& k : _links) {
                fds.push_back({k.client, POLLIN, 0});
                fds.push_back({k.server, POLLIN, 0});
            }
            const std::size_t polled = _links.size();
            ::poll(fds.data(), fds.size(), -1);
            if (fds[0].revents)
                return;
            for (std::size_t i = 0; i < polled; ++i) {
                link& k = _links[i];
                char buffer[65536];
                if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::read(k.client, buffer, sizeof buffer);
                    if (n <= 0) {
                        ::shutdown(k.server, SHUT_WR);
                    } else {
                        if (k.answer < 0 || k.answered) {
                            k.answer = int(_answers.size());
                            _answers.emplace_back();
                            k.answered = false;
                        }
                        (void)::send(k.server, buffer, std::size_t(n), MSG_NOSIGNAL);
                    }
                }
                if (fds[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::read(k.server, buffer, sizeof buffer);
                    if (n <= 0) {
                        ::shutdown(k.client, SHUT_WR);
                    } else {
                        if (k.answer < 0) {
                            k.answer = int(_answers.size());
                            _answers.emplace_back();
                        }
                        _answers[std::size_t(k.answer)].append(buffer, std::size_t(n));
                        k.answered = true;
                        (void)::send(k.client, buffer, std::size_t(n), MSG_NOSIGNAL);
                    }
                }
            }
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    _links.push_back({fd, connect_server()});
            }
        }
    }

    int _listener;
    int _server_port;
    int _stop[2] = {-1, -1};
    std::vector<link> _links;
    std::vector<std::string> _answers;
    std::thread _thread;
};

template <class T>
trel::obj_ref vector_ref(std::vector<T>& v)
{
    return trel::obj_ref(&trel::cls_reg::get_cls_base<std::vector<T>>(), &v);
}

// One operation that reads what the server answers.
void operate(trel::ODBClientIf& c, std::uint8_t op)
{
    const trel::cls_id cls("clientreplyfuzz::item");
    switch (op % 20) {
    case 0:
        c.connect();
        break;
    case 1:
        c.object_names();
        break;
    case 2:
        c.stored_objects({trel::obj_id(0x101), trel::obj_id(0x102)});
        break;
    case 3:
        c.request(trel::obj_id(0x101));
        break;
    case 4:
        c.request(trel::object_name("first"));
        break;
    case 5: {
        std::vector<item*> items;
        c.select(vector_ref(items), new trel::SelectAll(cls, 10, 0), trel::fetch_options(2));
        while (c.last_query_has_more())
            c.fetch(vector_ref(items), trel::fetch_options(2));
        break;
    }
    case 6: {
        std::vector<trel::obj_id> ids;
        c.select(vector_ref(ids), new trel::SelectAll(cls, 10, 0), trel::fetch_options(2));
        break;
    }
    case 7: {
        std::vector<trel::object_meta_data> meta;
        c.select(vector_ref(meta), new trel::SelectAll(cls, 10, 0), trel::fetch_options(2));
        break;
    }
    case 8: {
        std::vector<trel::internalized_instance> instances;
        c.select(vector_ref(instances), new trel::SelectAll(cls, 10, 0), trel::fetch_options(2));
        if (c.last_query_has_more())
            c.fetch(vector_ref(instances), trel::fetch_options(2));
        break;
    }
    case 9:
        c.execute(new trel::CountAll(cls));
        break;
    case 10:
        c.erase(new trel::SelectAll(cls, 10, 0));
        break;
    case 11: {
        std::vector<trel::ClassDescVersions> described;
        c.get_desc(described);
        break;
    }
    case 12:
        delete c.indices("");
        break;
    case 13:
        c.get_db_property(trel::db_property_key(trel::db_property_key::statistics));
        c.get_server_property(trel::db_property_key(trel::db_property_key::log_settings));
        break;
    case 14: {
        trel::ref<trel::Queue> queue;
        c.queue_open(queue, trel::queue_id("jobs"));
        trel::obj_ref object;
        c.queue_pop(object, queue);
        c.queue_peek(object, queue);
        break;
    }
    case 15:
        c.name_objects({{trel::object_name("first"), trel::obj_id(0x101)}});
        break;
    case 16:
        c.define(item::kmv_class);
        break;
    case 17:
        c.cancel_operation();
        break;
    case 18:
        c.create_group(trel::group_id("g"), "a group");
        break;
    default:
        c.server_version();
        c.reopen();
        break;
    }
}

} // namespace clientreplyfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace clientreplyfuzz;
    static const listener server_socket = [] {
        trel::init();
        // A write to a connection the server closed must not end the
        // process.
        std::signal(SIGPIPE, SIG_IGN);
        return listener();
    }();
    if (size == 0)
        return 0;
    const std::size_t count = (data[0] & 3u) + 1;
    if (size < 1 + count)
        return 0;
    const std::vector<std::uint8_t> ops(data + 1, data + 1 + count);
    std::vector<std::string> pieces;
    for (std::size_t at = 1 + count; at < size;) {
        std::size_t length = size - at;
        if (length >= 2) {
            length = std::min<std::size_t>(size - at - 2, std::size_t(data[at]) | std::size_t(data[at + 1]) << 8);
            at += 2;
        }
        pieces.emplace_back(reinterpret_cast<const char*>(data) + at, length);
        at += length;
    }

    const char* record_port = std::getenv("TREL_FUZZ_REPLY_SERVER");
    const char* record_to = std::getenv("TREL_FUZZ_REPLY_SEED");
    std::optional<recording_proxy> proxy;
    std::optional<piece_server> server;
    if (record_port && record_to)
        proxy.emplace(server_socket, std::atoi(record_port));
    else
        server.emplace(server_socket, std::move(pieces), ::syscall(SYS_gettid));
    {
        trel::ClientObjectModel model;
        auto& c = dynamic_cast<trel::ODBClientIf&>(model.client_if());
        c.init("127.0.0.1", server_socket.port, trel::database_name("shop"), trel::user_id("ann"),
               trel::password("secret"));
        for (const std::uint8_t op : ops) {
            try {
                operate(c, op);
            } catch (const std::exception&) {
            }
        }
        try {
            c.close();
        } catch (const std::exception&) {
        }
        model.free_all();
    }
    if (proxy) {
        std::string seed(reinterpret_cast<const char*>(data), 1 + count);
        for (const std::string& answer : proxy->stop()) {
            if (answer.size() > 0xffff)
                broken("an answer too long for a piece");
            seed += char(answer.size() & 0xff);
            seed += char(answer.size() >> 8);
            seed += answer;
        }
        std::ofstream(record_to, std::ios::binary) << seed;
    }
    return 0;
}
