/*
 * Runs a TCP server on the loopback address whose replies come from a script, so client code can
 * be tested against chosen answers and failures. One thread accepts, and each connection gets its
 * own thread that reads a request, asks the script for an answer, records the request and then
 * carries the answer out. The mutex guards the request log, the connection list and the release
 * flag, and the condition variable announces their changes. Scripts run outside that mutex and may
 * run on several connection threads at once, so state they share needs its own protection.
 */
#include "client/tests/tcp/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "platform/streamtools/sockstream.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/session/ResponseConnect.h"
#include "protocol/ResponseFailed.h"
#include "protocol/session/ResponseNewClient.h"
#include "protocol/objects/ResponseObjectStatus.h"
#include "protocol/session/ResponsePeerDetails.h"
#include "protocol/ResponseSuccess.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/tests/wire_model.h"
#include "protocol/wire_io.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_reg.h"
#include "srl/object_meta.h"

namespace clienttest {

// Takes ownership of the reply. The trailing bytes go out unframed right behind the serialized
// reply.
scripted_answer scripted_answer::send(trel::Response* reply, std::string trailing)
{
    scripted_answer a;
    a.reply.reset(reply);
    a.bytes = std::move(trailing);
    return a;
}

scripted_answer scripted_answer::raw_bytes(std::string bytes)
{
    scripted_answer a;
    a.what = kind::raw;
    a.bytes = std::move(bytes);
    return a;
}

scripted_answer scripted_answer::close()
{
    scripted_answer a;
    a.what = kind::close;
    return a;
}

// Unlike close(), this writes and flushes its bytes before the connection ends, so passing the
// first 5 bytes of a serialized reply gives the client a reply broken off midway.
scripted_answer scripted_answer::cut(std::string bytes)
{
    scripted_answer a;
    a.what = kind::cut;
    a.bytes = std::move(bytes);
    return a;
}

// The request is recorded before the wait, so a test can see it with wait_for_requests() while the
// client is still without its reply, then call release().
scripted_answer scripted_answer::hold(trel::Response* reply)
{
    scripted_answer a = send(reply);
    a.what = kind::hold;
    return a;
}

struct scripted_server::connection {
    int index = 0;
    int socket = -1;
    std::thread thread;
    std::atomic<bool> done{false};
};

trel::ref<trel::DBSession> scripted_server::session() { return trel::ref<trel::DBSession>(trel::obj_id(session_id)); }

scripted_server::scripted_server(script answer) : _answer(std::move(answer))
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname() below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listener, 16) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("scripted server: no loopback listener");
    _port = ntohs(address.sin_port);
    _acceptor = std::thread([this] { accept_loop(); });
}

// The order matters: release() frees threads waiting in a held answer, which a socket shutdown
// would not wake, and the acceptor is joined before close_connections() so that no connection can
// be added after the list is emptied.
scripted_server::~scripted_server()
{
    _stopping = true;
    release();
    _acceptor.join();
    close_connections();
    if (_listener >= 0)
        ::close(_listener);
}

// Returns only once the acceptor has closed the listener. Connections already accepted are still
// served.
void scripted_server::stop_listening()
{
    _stop_listening = true;
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return _listener < 0; });
}

void scripted_server::accept_loop()
{
    while (!_stopping) {
        if (_stop_listening) {
            std::lock_guard lock(_mutex);
            ::close(_listener);
            _listener = -1;
            _changed.notify_all();
            return;
        }
        pollfd p{_listener, POLLIN, 0};
        // The 20 ms timeout bounds how long a stop request goes unnoticed when no client connects.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int socket = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        std::lock_guard lock(_mutex);
        auto c = std::make_unique<connection>();
        // Numbers follow the order of acceptance from 0 and are not reset by close_connections(),
        // so a client's first reconnect is connection 1.
        c->index = _accepted++;
        c->socket = socket;
        connection& served = *c;
        _connections.push_back(std::move(c));
        // The thread is started under the mutex, so close_connections() cannot take the connection
        // before its thread member is set. The reference stays valid when the vector grows because
        // the connection itself lives on the heap.
        served.thread = std::thread([this, &served] { serve(served); });
    }
}

void scripted_server::serve(connection& c)
{
    {
        streamtools::isockstream in(c.socket);
        streamtools::osockstream out(c.socket);
        prototest::wire_model model;
        while (true) {
            received_request r;
            r.connection = c.index;
            trel::srl_bin reader(model);
            try {
                // A request that cannot be read in full, trailing data included, ends the
                // connection without reaching the script or the log.
                r.request = trel::read_request(reader, in);
                reader.reset();
                if (r.request->sends_trailing_data()) {
                    trel::object_size count;
                    trel::object_size total;
                    if (!reader.read_header(in, count, total))
                        break;
                    r.trailing_records = count.value();
                    r.trailing.resize(std::size_t(total.value()));
                    if (!in.read(r.trailing.data(), total.value()))
                        break;
                }
            } catch (const std::exception&) {
                break;
            }
            r.cls = trel::Cmd::kmv_class.get_concrete_type(r.request.get()).clsid().text();
            if (const auto* s = dynamic_cast<const trel::CmdSessionBase*>(r.request.get()))
                r.session = s->session().object_id();
            // The script runs before the request is logged, so a script that calls received() does
            // not find the current request there.
            scripted_answer a = _answer(r);
            {
                std::unique_lock lock(_mutex);
                _received.push_back(r);
                _changed.notify_all();
                // Waiting gives up the mutex, so other connections go on being served and logged
                // meanwhile.
                if (a.what == scripted_answer::kind::hold)
                    _changed.wait(lock, [this] { return _released; });
            }
            if (a.what == scripted_answer::kind::close)
                break;
            if (a.reply) {
                trel::srl_bin writer(model);
                writer.externalize_graph(out, trel::Response::kmv_class.get_concrete_type(a.reply.get()),
                                         a.reply.get());
                writer.reset();
            }
            out.write(a.bytes.data(), std::streamsize(a.bytes.size()));
            out.flush();
            if (!out.good() || a.what == scripted_answer::kind::cut)
                break;
        }
    }
    ::shutdown(c.socket, SHUT_RDWR);
    // The descriptor is only shut down here; close_connections() closes it after joining this
    // thread, so its number cannot be reused while the thread still runs.
    c.done = true;
}

std::vector<received_request> scripted_server::received() const
{
    std::lock_guard lock(_mutex);
    return _received;
}

std::vector<std::string> scripted_server::classes() const
{
    std::vector<std::string> out;
    for (const received_request& r : received())
        out.push_back(r.cls);
    return out;
}

// Counts requests from all connections since the start, handshake included, and returns false if
// fewer than n have come after 20 seconds.
bool scripted_server::wait_for_requests(std::size_t n) const
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(20), [&] { return _received.size() >= n; });
}

void scripted_server::close_connections()
{
    std::vector<std::unique_ptr<connection>> going;
    {
        std::lock_guard lock(_mutex);
        // The list is taken under the mutex but joined outside it, because a serving thread needs
        // the same mutex to log its request and would deadlock with the join. A thread in a held
        // answer must be released first, or the join waits for it.
        going.swap(_connections);
    }
    for (auto& c : going) {
        ::shutdown(c->socket, SHUT_RDWR);
        c->thread.join();
        ::close(c->socket);
    }
}

void scripted_server::release()
{
    std::lock_guard lock(_mutex);
    _released = true;
    _changed.notify_all();
}

// Returns an answer without a reply for a request class it does not know; callers test for that to
// supply their own fallback.
scripted_answer scripted_server::handshake(const received_request& r)
{
    const trel::ref<trel::DBSession> s = session();
    if (r.cls == "trel::CmdCreateSession")
        return scripted_answer::send(new trel::ResponseSuccess(s));
    if (r.cls == "trel::CmdLogin") {
        const auto& login = r.as<trel::CmdLogin>();
        // The proof is compared with one computed from this session and the expected password, so
        // a proof made for a different session is meant to be refused.
        const bool good = login.user() == trel::user_id("ann") &&
                          login.proof() == trel::SessionPwd(s, trel::password("secret"));
        return good ? scripted_answer::send(new trel::ResponseSuccess(s))
                    : scripted_answer::send(new trel::ResponseFailed(s));
    }
    if (r.cls == "trel::CmdConnect") {
        if (r.as<trel::CmdConnect>().database() == trel::database_name("shop"))
            return scripted_answer::send(new trel::ResponseConnect(s));
        return scripted_answer::send(new trel::ResponseFailed(s));
    }
    if (r.cls == "trel::CmdNewClient")
        return scripted_answer::send(new trel::ResponseNewClient(s, trel::ref<trel::DBClient>(trel::obj_id(client_id))));
    if (r.cls == "trel::CmdPeerDetails")
        return scripted_answer::send(new trel::ResponsePeerDetails(s, trel::srl_bin_reg::instance()));
    if (r.cls == "trel::CmdObjectStatus")
        return scripted_answer::send(new trel::ResponseObjectStatus(s, {}));
    return {};
}

scripted_answer scripted_server::handshake_or_refuse(const received_request& r)
{
    scripted_answer a = handshake(r);
    if (!a.reply)
        a = scripted_answer::send(new trel::ResponseFailed(session()));
    return a;
}

std::string scripted_server::records(const std::vector<std::pair<trel::obj_ref, trel::obj_id>>& objects,
                                     trel::obj_version version)
{
    // Pointers between the objects are written as their ids.
    struct ids_model : prototest::wire_model {
        std::map<const void*, trel::obj_id> ids;
        trel::obj_id objectid(const trel::obj_ref& r) override
        {
            const auto it = ids.find(r.get_concrete_ref().ptr());
            return it == ids.end() ? trel::obj_id::null() : it->second;
        }
    } model;
    // All ids are entered before anything is written, so objects may point forward or at each
    // other: with ids 7 and 8, the first record can already name 8. A pointer to an object outside
    // the list is written as the null id.
    for (const auto& [object, id] : objects)
        model.ids[object.get_concrete_ref().ptr()] = id;
    std::ostringstream out;
    trel::srl_bin writer(model);
    for (const auto& [object, id] : objects)
        writer.externalize_object(out, object.get_concrete_ref(), trel::object_meta(id, version));
    return out.str();
}

} // namespace clienttest
