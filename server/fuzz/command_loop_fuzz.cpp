// Whatever a peer sends, before or after its login, the command loop
// answers what it can read as requests and ends the connection cleanly at
// the first bytes that cannot start one: no crash, no hang, no connection
// left in the server's set, no session left behind once its time is up.
//
// The server is a real one with its catalogue, in a directory of its own
// made once per process: the user "fuzzer", an administrator, and the
// database "fuzz". A peer that logs in reaches every request handler there:
// objects, selections, classes, indices, queues, and the administration of
// users, groups, databases and properties in "trel::server".
//
// Input: one byte that picks how the peer begins, then the bytes it sends on
// one connection, after which it shuts its sending side. They go in over a
// socket pair; what the server writes back is read and dropped.
//   byte % 4 == 0: nothing first (a peer that never logs in)
//   byte % 4 == 1: a session logged in as "fuzzer" and connected to "fuzz"
//   byte % 4 == 2: the same, connected to "trel::server"
//   byte % 4 == 3: a session logged in and connected to no database
// The peer's own requests carry its session's id, random as every session's:
// the input names it by a stand-in id (placeholder_session below, eight
// bytes little-endian as ids travel), which is replaced by the real one
// wherever it stands.
//
// Whatever an input changes stays for the next inputs, unless it keeps
// "fuzzer" out of "fuzz": then, as after a stop request and after every
// 5,000 inputs, the server is made again from a copy of its first state.
//
// TREL_FUZZ_LOOP_SEEDS=<directory>: writes the seeds instead, recorded from
// the client library talking to this server (each operation of odb, in the
// database it needs), plus requests the library never sends, built here: a
// seed per scenario and, for each request kind, one that ends with its first
// request of that kind (named after it), each from a run of its own.
// TREL_FUZZ_LOOP_TALLY=<file>: appends the class id of every request whose
// handler ran, one a line, so that a corpus run shows what it reached; with
// TREL_FUZZ_LOOP_LOG=1 every line the server logs goes to standard error.
// TREL_FUZZ_LOOP_INPUTS=<n>: the server starts again after n inputs (1: each
// input meets the first state, and the stop after it, which tells the
// input whose harm shows only at the stop).

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/index_options.h"
#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/odb.h"
#include "client/queue.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "platform/directory.h"
#include "platform/streamtools/sockstream.h"
#include "protocol/Cmd.h"
#include "protocol/ResponseSessionBase.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/admin/CmdCreateDatabase.h"
#include "protocol/admin/CmdCreateUser.h"
#include "protocol/admin/CmdDatabaseInfo.h"
#include "protocol/admin/CmdDropGroup.h"
#include "protocol/admin/CmdDropUser.h"
#include "protocol/admin/CmdGetProperty.h"
#include "protocol/admin/CmdRenameDatabase.h"
#include "protocol/admin/CmdRenameGroup.h"
#include "protocol/admin/CmdRenameUser.h"
#include "protocol/admin/CmdServerInfo.h"
#include "protocol/admin/CmdSetDatabaseProperty.h"
#include "protocol/admin/CmdSetProperty.h"
#include "protocol/ReturnType.h"
#include "protocol/classes/CmdRequestSerializers.h"
#include "protocol/objects/CmdFetchObjects.h"
#include "protocol/objects/CmdLockObjects.h"
#include "protocol/objects/CmdObjectNameMapping.h"
#include "protocol/objects/CmdTxBegin.h"
#include "protocol/objects/CmdTxCommit.h"
#include "protocol/objects/CmdTxRevert.h"
#include "protocol/objects/CmdTxRollback.h"
#include "protocol/objects/CmdUnlockObjects.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdKillSessions.h"
#include "protocol/session/CmdListSessions.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/session/CmdStopServer.h"
#include "protocol/session/CmdUseExistingClient.h"
#include "protocol/tests/wire_model.h"
#include "protocol/wire_io.h"
#include "server/DBConnection.h"
#include "server/DOMServerFactory.h"
#include "server/DatabaseServer.h"
#include "server/session_clock.h"
#include "server/tests/database_server_start.h"
#include "server/types/index_desc.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "trel/rfx.h"

namespace loopfuzz {

using namespace trel;

// The id the input names its session by.
constexpr std::uint64_t placeholder_session = 0xdec01d4e10555ef0ULL;
const char* const fuzz_user = "fuzzer";
const char* const fuzz_password = "fuzzer's password";
const char* const fuzz_database = "fuzz";
const char* const root_password = "root's password";
// Inputs after which the server starts again from its first state, so that
// what they stored does not pile up without end (TREL_FUZZ_LOOP_INPUTS).
unsigned inputs_per_server()
{
    static const unsigned n = [] {
        const char* given = std::getenv("TREL_FUZZ_LOOP_INPUTS");
        const unsigned long v = given ? std::strtoul(given, nullptr, 10) : 0;
        return v > 0 ? unsigned(v) : 5000U;
    }();
    return n;
}

[[noreturn]] void broken(const std::string& what)
{
    std::fprintf(stderr, "command_loop fuzz target broken: %s\n", what.c_str());
    std::abort();
}

// A class of the client's commits in the recorded seeds.
struct item {
    std::string name;
    std::int32_t n = 0;
    item* next = nullptr;
    std::vector<std::int32_t> values;
    std::int64_t code = 0;

    static void kmv_class_init(cls<item>& c)
    {
        c.member(&item::name, "name");
        c.member(&item::n, "n");
        c.member(&item::next, "next");
        c.member(&item::values, "values");
        c.member(&item::code, "code");
    }
    static inline cls<item> kmv_class{"loopfuzz::item"};
};

std::string id_bytes(std::uint64_t id)
{
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[std::size_t(i)] = char((id >> (8 * i)) & 0xff);
    return out;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Session times that the target moves on after each input: a session whose
// connection ended has expired by the next input.
std::atomic<std::int64_t> clock_now{0};
std::int64_t fuzz_clock() { return clock_now.load(); }

connection_limits limits()
{
    connection_limits l;
    // The peer sends everything at once: any wait is a stall.
    l.request_time = std::chrono::milliseconds(2000);
    l.stall_time = std::chrono::milliseconds(200);
    l.takeover_wait = std::chrono::milliseconds(200);
    l.request_bytes = 1 << 20;
    l.detached_session_seconds = 0;
    // Refused logins are many here and come from one address.
    l.refused_login_spacing = std::chrono::milliseconds(0);
    return l;
}

// Both ends of one connection that the server serves as it serves an
// accepted one, on a thread of its own: the peer's end writes requests and
// reads replies as the client library does.
class served_pair {
public:
    explicit served_pair(DatabaseServer& server) : _server(server)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            broken("no socket pair");
        _peer = fds[1];
        _in = std::make_unique<streamtools::isockstream>(_peer);
        // The connection owns the server side and closes it when it goes.
        server.dispatch(fds[0], 0x0100007f, 40000);
    }
    ~served_pair() { end(); }

    bool send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(_peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }
    // The request as the client library writes it.
    static std::string bytes_of(const Cmd& request)
    {
        std::ostringstream out;
        prototest::wire_model model;
        srl_bin writer(model);
        writer.externalize_graph(out, cls_reg::get_cls(typeid(request)), &request);
        request.post_send(model, out);
        return out.str();
    }
    // The reply to the request, or null.
    std::unique_ptr<ResponseSessionBase> exchange(const Cmd& request)
    {
        if (!send(bytes_of(request)))
            return nullptr;
        try {
            prototest::wire_model model;
            srl_bin reader(model);
            return read_reply(reader, *_in);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    bool succeeds(const Cmd& request)
    {
        const auto reply = exchange(request);
        return reply && dynamic_cast<const ResponseSuccess*>(reply.get());
    }
    // Shuts the peer's sending side, reads what is left until the server
    // closes, and waits for the loop to end.
    void end()
    {
        if (_peer < 0)
            return;
        ::shutdown(_peer, SHUT_WR);
        char buffer[4096];
        while (::recv(_peer, buffer, sizeof buffer, 0) > 0) {
        }
        // The loop has left the server's set before its socket closes;
        // its thread may still be on its way out.
        for (int waited = 0; _server.connection_count() != 0; ++waited) {
            if (waited == 10000)
                broken("a connection outlived its loop");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        _in.reset();
        ::close(_peer);
        _peer = -1;
    }

private:
    DatabaseServer& _server;
    int _peer = -1;
    std::unique_ptr<streamtools::isockstream> _in;
};

// A session made, logged in and connected on the pair; its id, or none when
// a step was refused.
std::optional<obj_id> log_in(served_pair& pair, const std::string& user, const std::string& pw,
                             const std::optional<std::string>& database)
{
    const auto made = pair.exchange(CmdCreateSession());
    if (!made || made->failed())
        return std::nullopt;
    const obj_id id = made->session().object_id();
    const ref<DBSession> session(id);
    if (!pair.succeeds(CmdLogin(session, user_id(user), password(pw))))
        return std::nullopt;
    if (database && !pair.succeeds(CmdConnect(session, database_name(*database))))
        return std::nullopt;
    return id;
}

// The server in its directory, made again from a copy of its first state
// when an input stopped it or kept the fuzzer out.
class fuzz_server {
public:
    fuzz_server()
    {
        std::string made = (std::filesystem::temp_directory_path() / "trel-command-loop-XXXXXX").string();
        char* base = made.data();
        if (!::mkdtemp(base))
            broken("no temporary directory");
        _base = base;
        session_clock::set_source(&fuzz_clock);
        clock_now.store(std::int64_t(std::time(nullptr)));
        make_first_state();
        start();
    }

    DatabaseServer& server() { return *_server; }
    std::size_t inputs = 0;

    // Removes the server's files: the end of the process.
    void remove_files()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_base, ignored);
    }

    void start_again()
    {
        stop();
        start();
    }

    // Listens on a loopback port of its own: for recording the seeds.
    long serve_on_free_port()
    {
        stop();
        copy_first_state();
        for (int attempt = 0;; ++attempt) {
            const long port = servertest::free_port();
            try {
                _server = make(live(), port);
                return port;
            } catch (const std::exception&) {
                if (attempt >= 20)
                    throw;
            }
        }
    }


private:
    std::filesystem::path first() const { return _base / "first"; }
    std::filesystem::path live() const { return _base / "live"; }

    static std::unique_ptr<DatabaseServer> make(const std::filesystem::path& dir, long port)
    {
        return std::make_unique<DatabaseServer>("127.0.0.1", port, directory((dir / "server").string()),
                                                directory((dir / "databases").string()),
                                                std::set<DatabaseServer::startup_options>(), limits());
    }

    void stop()
    {
        if (!_server)
            return;
        _server->shut_down();
        _server->tidy();
        _server.reset();
    }

    // The catalogue of a first start, root's password, then the fuzzer and
    // its database made by root over the wire.
    void make_first_state()
    {
        DOMServerFactory::create_server((first() / "server").string());
        _server = make(first(), 0);
        if (!_server->stopped())
            broken("the first start did not stop");
        _server->set_root_password(password(root_password));
        stop();
        _server = make(first(), 0);
        {
            served_pair pair(*_server);
            const auto root = log_in(pair, "root", root_password, database_name::server.text());
            if (!root)
                broken("root cannot log in");
            const ref<DBSession> session(*root);
            const std::vector<group_id> groups{group_id("root")};
            if (!pair.succeeds(CmdCreateUser(session, user_id(fuzz_user), password(fuzz_password), groups, "")) ||
                !pair.succeeds(CmdCreateDatabase(session, database_name(fuzz_database), groups, "", "")))
                broken("the fuzzer's user or database cannot be made");
        }
        stop();
    }

    void copy_first_state()
    {
        std::filesystem::remove_all(live());
        std::filesystem::copy(first(), live(), std::filesystem::copy_options::recursive);
    }

    void start()
    {
        copy_first_state();
        _server = make(live(), 0);
        inputs = 0;
    }

    std::filesystem::path _base;
    std::unique_ptr<DatabaseServer> _server;
};

fuzz_server& server()
{
    static fuzz_server* s = [] {
        trel::init();
        auto* made = new fuzz_server();
        // Only the files: the server is left as it stands, as the process ends.
        std::atexit([] { loopfuzz::server().remove_files(); });
        return made;
    }();
    return *s;
}

// What the server logs, when asked for: the class ids of the requests
// whose handlers ran go to a file (path not empty), every line to standard
// error (echo).
class watched_log : public LogOutput {
public:
    watched_log(std::string path, bool echo) : _path(std::move(path)), _echo(echo)
    {
        std::vector<Log*> logs{&Log::trace};
        if (_echo)
            logs.insert(logs.end(), {&Log::info, &Log::error});
        for (Log* l : logs) {
            l->enabled(true);
            l->add_output(this);
        }
    }
    void output(const LogEntry& e) override
    {
        static const std::string prefix = "Execute command ";
        const std::string& m = e.message();
        std::lock_guard lock(_mutex);
        if (_echo)
            std::fprintf(stderr, "%s\n", m.c_str());
        const std::size_t at = m.find(prefix);
        if (!_path.empty() && at != std::string::npos)
            std::ofstream(_path, std::ios::app) << m.substr(at + prefix.size()) << '\n';
    }

private:
    std::string _path;
    bool _echo;
    std::mutex _mutex;
};

void run_input(fuzz_server& fs, std::uint8_t mode, const std::string& sent)
{
    for (int attempt = 0;; ++attempt) {
        served_pair pair(fs.server());
        std::optional<obj_id> session;
        if (mode % 4 != 0) {
            std::optional<std::string> database;
            if (mode % 4 == 1)
                database = fuzz_database;
            else if (mode % 4 == 2)
                database = database_name::server.text();
            session = log_in(pair, fuzz_user, fuzz_password, database);
            if (!session) {
                // An earlier input kept the fuzzer out: from the first state.
                pair.end();
                if (attempt > 0)
                    broken("the fuzzer cannot log in to a server in its first state");
                fs.start_again();
                continue;
            }
        }
        pair.send(session ? replaced(sent, id_bytes(placeholder_session), id_bytes(session->value())) : sent);
        pair.end();
        return;
    }
}

void check_after(fuzz_server& fs)
{
    DatabaseServer& s = fs.server();
    // A session whose connection ended expires: gone at the next look.
    clock_now += 2;
    s.sessions().acquire(obj_id::null());
    if (s.sessions().size() != 0)
        broken("a session outlived its time");
    if (s.stop_requested().load() || ++fs.inputs >= inputs_per_server())
        fs.start_again();
}

// ---- the seeds ----

// Relays connections from a loopback port to the server's and records the
// bytes each client sent, cut where the server answered: one piece a
// request (with what follows it), in order.
class recording_proxy {
public:
    explicit recording_proxy(long server_port) : _server_port(server_port)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int attempt = 0;; ++attempt) {
            port = servertest::free_port();
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            if (::bind(_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                break;
            if (attempt >= 20)
                broken("no port for the proxy");
        }
        ::listen(_listener, 16);
        if (::pipe2(_stop, O_CLOEXEC) != 0)
            broken("no pipe");
        _thread = std::thread([this] { serve(); });
    }
    ~recording_proxy()
    {
        const char b = 0;
        if (::write(_stop[1], &b, 1) != 1)
            broken("cannot stop the proxy");
        _thread.join();
        for (const link& k : _links) {
            ::close(k.client);
            ::close(k.server);
        }
        ::close(_listener);
        ::close(_stop[0]);
        ::close(_stop[1]);
    }

    // The requests of every connection made since the last call, each
    // connection's in order, the first connection's first.
    std::vector<std::vector<std::string>> take()
    {
        // What a closed client sent last has been relayed by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard lock(_mutex);
        std::vector<std::vector<std::string>> out;
        for (std::size_t i = _taken; i < _links.size(); ++i) {
            link& k = _links[i];
            if (!k.current.empty())
                k.requests.push_back(std::move(k.current));
            k.current.clear();
            out.push_back(std::move(k.requests));
            k.requests.clear();
        }
        _taken = _links.size();
        return out;
    }

    long port = 0;

private:
    struct link {
        int client;
        int server;
        std::vector<std::string> requests;
        std::string current;
        bool open = true;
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

    static bool relay(int from, int to, std::string* kept)
    {
        char buffer[65536];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        if (kept)
            kept->append(buffer, std::size_t(n));
        std::size_t done = 0;
        while (done < std::size_t(n)) {
            const ssize_t w = ::send(to, buffer + done, std::size_t(n) - done, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            done += std::size_t(w);
        }
        return true;
    }

    void serve()
    {
        for (;;) {
            std::vector<pollfd> fds{{_stop[0], POLLIN, 0}, {_listener, POLLIN, 0}};
            std::vector<std::size_t> which;
            {
                std::lock_guard lock(_mutex);
                for (std::size_t i = 0; i < _links.size(); ++i)
                    if (_links[i].open) {
                        fds.push_back({_links[i].client, POLLIN, 0});
                        fds.push_back({_links[i].server, POLLIN, 0});
                        which.push_back(i);
                    }
            }
            ::poll(fds.data(), fds.size(), -1);
            if (fds[0].revents)
                return;
            std::lock_guard lock(_mutex);
            for (std::size_t j = 0; j < which.size(); ++j) {
                link& k = _links[which[j]];
                if (fds[2 + 2 * j].revents && !relay(k.client, k.server, &k.current)) {
                    k.open = false;
                    ::shutdown(k.server, SHUT_WR);
                }
                if (fds[3 + 2 * j].revents) {
                    // An answer: the request before it is whole.
                    if (!k.current.empty()) {
                        k.requests.push_back(std::move(k.current));
                        k.current.clear();
                    }
                    if (!relay(k.server, k.client, nullptr)) {
                        k.open = false;
                        ::shutdown(k.client, SHUT_WR);
                    }
                }
            }
            if (fds[1].revents) {
                const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    _links.push_back(link{client, connect_server(), {}, {}, true});
            }
        }
    }

    long _server_port;
    int _listener = -1;
    int _stop[2] = {-1, -1};
    std::mutex _mutex;
    std::vector<link> _links;
    std::size_t _taken = 0;
    std::thread _thread;
};

// The class id of the request that the bytes begin with; empty when they
// do not read as one.
std::string request_kind(const std::string& bytes)
{
    try {
        const std::unique_ptr<Cmd> request = prototest::read_request_bytes(bytes);
        return request ? Cmd::kmv_class.get_concrete_type(request.get()).clsid().text() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

class seed_writer {
public:
    explicit seed_writer(std::filesystem::path dir) : _dir(std::move(dir)) { std::filesystem::create_directories(_dir); }

    // The requests after the handshake (session, login, connect): as the
    // scenario's seed (unless the name is empty) and, when it holds a kind
    // met here first, as that kind's seed, ending with it; each of that mode,
    // the session's id replaced by the stand-in. Whether a kind's seed was
    // written.
    bool add(const std::string& name, std::uint8_t mode, const std::vector<std::string>& requests, obj_id session,
             std::size_t handshake)
    {
        const std::string real = id_bytes(session.value());
        const std::string stand_in = id_bytes(placeholder_session);
        std::string sent;
        bool kind_written = false;
        for (std::size_t i = handshake; i < requests.size(); ++i) {
            sent += replaced(requests[i], real, stand_in);
            std::string kind = request_kind(requests[i]);
            if (kind.empty())
                broken("a recorded request does not read");
            if (kind.rfind("trel::", 0) == 0)
                kind = kind.substr(6);
            if (!kind_written && !_kinds.contains(kind)) {
                _kinds.insert(kind);
                write(kind, mode, sent);
                kind_written = true;
            }
        }
        if (!name.empty())
            write("scenario_" + name, mode, sent);
        return kind_written;
    }

private:
    void write(const std::string& name, std::uint8_t mode, const std::string& sent)
    {
        std::ofstream out(_dir / name, std::ios::binary | std::ios::trunc);
        out.put(char(mode));
        out << sent;
    }

    std::filesystem::path _dir;
    std::set<std::string> _kinds;
};

std::unique_ptr<odb> client(long port, const std::string& database)
{
    return std::make_unique<odb>("127.0.0.1", int(port), database_name(database), user_id(fuzz_user),
                                 password(fuzz_password));
}

obj_ref new_item(const std::string& name, std::int32_t n, item* next = nullptr)
{
    return obj_ref(item::kmv_class, new item{name, n, next, {n, -n, 7}, n * 1000});
}

// A request of a class the client library never sends, with its members
// as made, naming the session.
template <class T>
std::string bytes_with(const ref<DBSession>& session)
{
    T request;
    // Its classes make it only empty; the session is its base's member.
    const mbr_base* member = CmdSessionBase::kmv_class.get_member(mbr_id("_session"));
    if (!member)
        broken("requests name no session");
    CmdSessionBase& named = request;
    *static_cast<ref<DBSession>*>(member->get_ptr(&named)) = session;
    return served_pair::bytes_of(request);
}

// The operations of the client library, one connection each.
void record_seeds(const std::filesystem::path& dir)
{
    fuzz_server& fs = server();
    const long server_port = fs.serve_on_free_port();
    std::thread accept([&fs] { fs.server().run(); });
    seed_writer seeds(dir);
    {
        recording_proxy proxy(server_port);
        const std::string app = fuzz_database;
        const std::string admin = database_name::server.text();
        const struct {
            const char* name;
            std::uint8_t mode;
            std::string database;
            // Its operations; `tag` makes the names of each run new.
            std::function<void(odb&, const std::string& tag)> run;
        } scenarios[] = {
            {"commit", 1, app,
             [](odb& db, const std::string& tag) {
                 db.define(item::kmv_class);
                 item* tail = new item{"tail", 2, nullptr, {}, 0};
                 db.commit(obj_ref(item::kmv_class, new item{"head", 1, tail, {1, 2, 3}, 0}), object_name("head" + tag));
             }},
            {"read", 1, app,
             [](odb& db, const std::string& tag) {
                 db.commit(new_item("a", 3), object_name("a" + tag));
                 obj_ref target(&item::kmv_class, nullptr);
                 const obj_ref found = db.request(target, object_name("a" + tag));
                 const obj_id id = db.objectid(found);
                 db.free_all();
                 obj_ref again(&item::kmv_class, nullptr);
                 db.request(again, id);
                 db.update(again);
                 db.objectmodel().client_if().stored_objects({id, obj_id(1)});
                 db.objectmodel().client_if().object_names();
             }},
            {"select", 1, app,
             [](odb& db, const std::string& tag) {
                 db.commit(new_item("s" + tag, 40));
                 std::vector<item*> found;
                 db.query(obj_ref(&cls_reg::get_cls_base<std::vector<item*>>(), &found),
                          "select<loopfuzz::item>(gt(n, 30))", fetch_options());
                 db.count("loopfuzz::item");
                 db.query(obj_ref(&cls_reg::get_cls_base<std::vector<item*>>(), &found),
                          "select<loopfuzz::item>(match(name, 's_.*'))", fetch_options());
             }},
            {"erase", 1, app,
             [](odb& db, const std::string& tag) {
                 db.commit(new_item("e" + tag, 5));
                 db.query(obj_ref(), "erase<loopfuzz::item>(eq(n, 5))", fetch_options());
             }},
            {"indices", 1, app,
             [](odb& db, const std::string&) {
                 db.define(item::kmv_class);
                 db.create_index(cls_id("loopfuzz::item"), field_name("code"), index_type::btree,
                                 index_options::default_field_index_options());
                 db.indices(".*");
                 db.modify_index(cls_id("loopfuzz::item"), field_name("code"), option_set());
                 db.rebuild_index(cls_id("loopfuzz::item"), field_name("code"));
                 db.rebuild_all_indices();
                 db.delete_index(cls_id("loopfuzz::item"), field_name("code"));
             }},
            {"queue", 1, app,
             [](odb& db, const std::string& tag) {
                 trel::queue& q = db.queue(queue_id("inbox" + tag));
                 q.push(new_item("q" + tag, 8));
                 obj_ref peeked(&item::kmv_class, nullptr);
                 q.peek(peeked);
                 obj_ref popped(&item::kmv_class, nullptr);
                 q.pop(popped);
                 q.close();
             }},
            {"classes", 1, app, [](odb& db, const std::string&) { db.load_types(); }},
            {"administration", 2, admin,
             [](odb& db, const std::string& tag) {
                 // Refusals are requests all the same.
                 const auto anyway = [](const std::function<void()>& run) {
                     try {
                         run();
                     } catch (const std::exception&) {
                     }
                 };
                 anyway([&] { db.create_group(group_id("g" + tag), "a group"); });
                 anyway([&] { db.create_user(user_id("u" + tag), password("pw"), group_id("g" + tag), "a user"); });
                 anyway([&] { db.user_groups(user_id("u" + tag), {group_id("root")}, {group_id("g" + tag)}); });
                 anyway([&] { db.create_database(database_name("d" + tag), group_id("root"), "a database"); });
                 anyway([&] { db.drop_database(database_name("d" + tag)); });
                 anyway([&] { db.server_logs(db.server_logs()); });
                 anyway([&] { db.server_version(); });
                 anyway([&] { db.db_stats(); });
             }},
            {"password", 2, admin,
             [](odb& db, const std::string&) { db.change_user_pwd(password(fuzz_password), password(fuzz_password)); }},
        };
        // Each kind's seed comes from a run of its own, so that no two seeds
        // store objects of the same ids or the same names.
        int runs = 0;
        for (const auto& s : scenarios) {
            for (bool first = true;; first = false) {
                const std::string tag = std::string("_").append(std::to_string(++runs));
                try {
                    auto db = client(proxy.port, s.database);
                    s.run(*db, tag);
                    db->free_all();
                } catch (const std::exception& e) {
                    broken(std::string("the scenario ") + s.name + " failed: " + e.what());
                }
                const auto connections = proxy.take();
                if (connections.empty() || connections.front().size() < 3)
                    broken(std::string("no requests recorded for ") + s.name);
                const auto& requests = connections.front();
                // The session's id, from the login that names it.
                const std::unique_ptr<Cmd> login = prototest::read_request_bytes(requests[1]);
                const auto* named = dynamic_cast<const CmdSessionBase*>(login.get());
                if (!named)
                    broken("the second request is no login");
                if (!seeds.add(first ? s.name : std::string(), s.mode, requests, named->session().object_id(), 3))
                    break;
            }
        }
    }
    fs.server().shut_down();
    accept.join();

    // Requests the client library never sends, built here, each after the
    // handshake of its mode.
    const ref<DBSession> session{obj_id(placeholder_session)};
    const std::vector<std::pair<std::uint8_t, std::vector<std::string>>> built{
        {1,
         {bytes_with<CmdTxBegin>(session), bytes_with<CmdTxCommit>(session), bytes_with<CmdTxRevert>(session),
          bytes_with<CmdTxRollback>(session), bytes_with<CmdLockObjects>(session),
          bytes_with<CmdUnlockObjects>(session),
          served_pair::bytes_of(CmdObjectNameMapping(session, object_name("n"), obj_id(1))),
          bytes_with<CmdInterruptCommand>(session), bytes_with<CmdUseExistingClient>(session),
          bytes_with<CmdDatabaseInfo>(session),
          served_pair::bytes_of(CmdFetchObjects(session, ReturnType::Object(), fetch_options())),
          served_pair::bytes_of(CmdRequestSerializers(session, std::vector<srl_id>{srl_bin_reg::instance().get_srl(item::kmv_class)->id()})),
          served_pair::bytes_of(CmdSetDatabaseProperty(session, db_property_key(db_property_key::auto_field_index),
                                                       std::make_unique<db_property_value<bool>>(false))),
          // The handshake's own requests, sent again once logged in.
          served_pair::bytes_of(CmdConnect(session, database_name(fuzz_database))),
          served_pair::bytes_of(CmdLogin(session, user_id(fuzz_user), password(fuzz_password))),
          served_pair::bytes_of(CmdCreateSession())}},
        {2,
         {bytes_with<CmdListSessions>(session), bytes_with<CmdKillSessions>(session),
          bytes_with<CmdRenameUser>(session), bytes_with<CmdRenameGroup>(session),
          bytes_with<CmdRenameDatabase>(session), bytes_with<CmdDropUser>(session), bytes_with<CmdDropGroup>(session),
          served_pair::bytes_of(CmdGetProperty(session, db_property_key(db_property_key::statistics))),
          bytes_with<CmdSetProperty>(session), bytes_with<CmdServerInfo>(session), bytes_with<CmdStopServer>(session)}},
    };
    for (std::size_t i = 0; i < built.size(); ++i) {
        bool first = true;
        while (seeds.add(first ? "built_" + std::to_string(i) : std::string(), built[i].first, built[i].second,
                         obj_id(placeholder_session), 0))
            first = false;
    }
}

} // namespace loopfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace loopfuzz;
    static const bool ready = [] {
        if (const char* dir = std::getenv("TREL_FUZZ_LOOP_SEEDS")) {
            record_seeds(dir);
            std::fprintf(stderr, "seeds written to %s\n", dir);
            std::_Exit(0);
        }
        return true;
    }();
    (void)ready;
    // Kept for the process: it is the log's output to the end.
    static watched_log* const watched = []() -> watched_log* {
        const char* path = std::getenv("TREL_FUZZ_LOOP_TALLY");
        const bool echo = std::getenv("TREL_FUZZ_LOOP_LOG") != nullptr;
        return path || echo ? new watched_log(path ? path : "", echo) : nullptr;
    }();
    (void)watched;
    fuzz_server& fs = server();
    if (size == 0)
        return 0;
    run_input(fs, data[0], std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    check_after(fs);
    return 0;
}
