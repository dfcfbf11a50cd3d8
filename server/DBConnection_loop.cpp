// The command loop of a served connection. One turn: wait for the next
// request, read it within its bounds, bind it to its session, check what the
// session needs for it, run it, write its one reply, release what the turn
// read and wrote, and let the server refresh its own objects.
//
// Every request gets exactly one reply. The reply's library is written into
// memory first, so that a reply that cannot be written is replaced by a
// failure reply before any of its bytes went out; once bytes went out, a
// failure closes the connection. So do a request that could not be read and
// a refused or failed request whose trailing data was left unread: the next
// byte on the wire would not start a request.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogEntrySession.h"
#include "error/exception_text.h"
#include "platform/streamtools/socket_io.h"
#include "protocol/Cmd.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/classes/CmdRequestSerializers.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/Response.h"
#include "protocol/ResponseFailed.h"
#include "protocol/ResponseSuccess.h"
#include "database/session_log.h"
#include "protocol/wire_io.h"
#include "rfx/objects/reference_walk.h"
#include "server/DBConnection.h"
#include "server/DatabaseServer.h"
#include "database/ObjectDB.h"
#include "error/server_exceptions.h"
#include "server/expected_refusal.h"
#include "server/request_input.h"
#include "server/requests/queries/select_batches.h"
#include "server/session_rights.h"
#include "server/types/DBSession.h"
#include "srl/bin/srl_bin.h"
#include "srl/srl_exceptions.h"

namespace trel {

namespace {

// What went wrong, in words: the exception's text (its class id only when
// it has none), never a type name as the platform gives it.
std::string exception_line(const std::exception& e) { return exception_text(e); }

std::string class_id_of(const Cmd& request) { return Cmd::kmv_class.get_concrete_type(&request).clsid().text(); }

std::string class_id_of(const Response& reply)
{
    return Response::kmv_class.get_concrete_type(&reply).clsid().text();
}

bool is_side_request(const Cmd& request)
{
    // Both classes are final: their type alone tells them, without a
    // run-time cast of every request.
    const std::type_info& type = typeid(request);
    return type == typeid(CmdInterruptCommand) || type == typeid(CmdRequestSerializers);
}

// A staged reply library larger than this is not kept for the next turn.
constexpr std::size_t kept_reply_capacity = 1 << 20;

} // namespace

class DBConnection::loop {
public:
    loop(const DBConnection& connection, DatabaseServer& server, int socket)
        : _c(connection), _server(server), _limits(server.limits()), _socket(socket), _in(socket), _out(socket),
          _srl(*connection._model)
    {
        // A peer that stops taking a reply must not hold the thread forever.
        if (_limits.stall_time.count() > 0) {
            const auto ms = _limits.stall_time.count();
            timeval t{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
            ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        }
        // A turn ends with a flush: what is left of a reply goes out then,
        // instead of waiting for the peer to acknowledge the bytes before it
        // (which a peer that delays its acknowledgements holds back for tens
        // of milliseconds when records follow a reply).
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    void run()
    {
        trace("Starting message loop");
        try {
            _server.connection_opened(&_c);
            while (turn()) {
            }
        } catch (const std::exception& e) {
            error(fmt::format("Catch outside command loop: {}", exception_line(e)));
        } catch (...) {
            error("Catch unknown exception outside command loop");
        }
        finish();
    }

private:
    // One turn; false when the loop ends.
    bool turn();
    // Whether the connection has logged in: its session did, or it logged in
    // as a session another connection made.
    bool logged_in() const
    {
        return (_c._session && !_side && _c._session->authenticated()) || !(_proven == obj_id());
    }
    // Binds the request to its session; raises a wire exception when it
    // cannot, leaving the connection as it was.
    void bind(Cmd& request);
    void take_turn(DBSession& session);
    // Uses a session the request names for this turn only, without binding
    // it or waiting for its turn.
    void use_for_turn(DBSession& s, const obj_id& id, CmdSessionBase& named);
    void failed_login(const std::string& user) const;
    // A line about what the peer did wrong. About a peer that has not
    // logged in, it is the peer's doing, not the server's: at info, within
    // the allowance of lines about its address (peer_fault_log). Otherwise
    // at the category given.
    void peer_fault(Log& category, const std::string& message) const
    {
        if (logged_in()) {
            if (category.active())
                log(category, message);
            return;
        }
        if (!Log::info.active())
            return;
        if (const auto allowed = _server.peer_faults().admit(_c.address()))
            log(Log::info, message + " (from " + peer_text(_c.address()) + ")" + allowed->note());
    }
    // The failure reply that tells a connection which gave way to a newcomer
    // why; one line says so.
    std::unique_ptr<Response> gave_way_reply() const;
    // Tells the peer of a connection that gave way while it waited between
    // requests, and ends the loop: false.
    bool say_gave_way();
    // Waits for the turn of a refused login's answer, while the connection
    // may give way; false when it gave way.
    bool wait_turn(std::chrono::steady_clock::duration wait) const;
    // Once a last failure reply went out: no more is written, and what the
    // peer still sends is dropped, so that closing does not discard the
    // reply before the peer has it.
    void close_after_last_reply();
    // Whether the session has what the request needs, by the catalogue as
    // it stands: false for a session that has not logged in or connected
    // (answered ResponseFailed); a right the user lacks now, a dropped
    // database and a dropped user raise the refusal that says so, and the
    // last ends the session.
    bool admitted(const Cmd& request);
    // The rights of the turn's session, worked out again when the catalogue
    // or the session changed since the last request.
    const session_rights& rights(const DBSession& session);
    // Writes the reply, or a failure reply in its place when its library
    // cannot be written. False when the connection can no longer be used.
    bool send(std::unique_ptr<Response>& reply);
    // Looks the next batch of the bound session's selection up ahead when
    // the turn's reply asked for it; otherwise lets a batch looked up go.
    void read_ahead();
    // Leaves the turn's session: the turn lock, or the hold of a side request.
    void end_turn();
    // The end steps, on every path.
    void finish();

    void discard(std::unique_ptr<Cmd>& request);
    void discard(std::unique_ptr<Response>& reply);
    // The end of a turn's objects: the reply and the request leave the
    // connection's model and are deleted, the serializer forgets the turn,
    // and the turn's session is left. Does nothing a second time.
    void release(std::unique_ptr<Cmd>& request, std::unique_ptr<Response>& reply);

    void log(Log& category, const std::string& message) const
    {
        category(LogEntrySession(typeid(DBConnection), _c.session_ref(), message));
    }
    void trace(const char* message) const
    {
        if (Log::trace.active())
            log(Log::trace, message);
    }
    void info(const std::string& message) const
    {
        if (Log::info.active())
            log(Log::info, message);
    }
    void error(const std::string& message) const
    {
        if (Log::error.active())
            log(Log::error, message);
    }

    // Collects what is written into a string the connection reuses.
    class string_sink : public std::streambuf {
    public:
        explicit string_sink(std::string& text) : _text(text) {}

    protected:
        int_type overflow(int_type c) override
        {
            if (!traits_type::eq_int_type(c, traits_type::eof()))
                _text.push_back(traits_type::to_char_type(c));
            return traits_type::not_eof(c);
        }
        std::streamsize xsputn(const char* data, std::streamsize n) override
        {
            _text.append(data, std::size_t(n));
            return n;
        }

    private:
        std::string& _text;
    };

    const DBConnection& _c;
    DatabaseServer& _server;
    const connection_limits& _limits;
    const int _socket;
    request_stream _in;
    streamtools::osockstream _out;
    srl_bin _srl;
    std::string _staged;
    // Writes into _staged: made once, as making a stream costs more than
    // writing a small reply.
    string_sink _staging_sink{_staged};
    std::ostream _staging{&_staging_sink};
    // The bound session's turn, held from binding to the end of the turn.
    std::unique_lock<session_turn> _turn;
    // The session a side request names, held for its turn only.
    DBSession* _side = nullptr;
    // Set when the bound session was taken over by another connection.
    bool _taken_over = false;
    // The session this connection, which did not make it, has logged in as:
    // it may use it for side requests, and take it up once it is free.
    obj_id _proven;
    // The answer to a login that named a session this connection does not
    // hold: 1 accepted, -1 refused, 0 none this turn.
    int _login_reply = 0;
    // Set when the turn's session was ended: the connection closes after
    // the reply.
    bool _session_ended = false;
    // The rights last worked out, and what they were worked out for.
    struct {
        const DBSession* session = nullptr;
        bool logged_in = false;
        const ObjectDB* database = nullptr;
        std::uint64_t generation = 0;
        session_rights rights;
        // The name the session's user was last seen under: a dropped user's
        // refusal names the user as last known.
        std::string known_name;
    } _rights;
    const request_input::clock::time_point _opened = request_input::clock::now();
};

void DBConnection::run(int socket) const
{
    _socket.store(socket);
    DatabaseServer* owner = nullptr;
    try {
        owner = &server();
        loop(*this, *owner, socket).run();
    } catch (const std::exception& e) {
        // The loop could not be set up; it leaves the server all the same.
        if (Log::error.active())
            Log::error(LogEntrySession(typeid(DBConnection), _session,
                                       fmt::format("Catch outside command loop: {}", exception_line(e))));
        if (owner)
            owner->connection_closed(this);
    }
}

void DBConnection::refuse(int socket, const exception_odb_base& why)
{
    std::string bytes;
    try {
        CommandObjectModel model;
        srl_bin srl(model);
        std::ostringstream out;
        std::unique_ptr<Response> reply = failure_reply(ref<DBSession>(), why);
        srl.externalize_graph(out, Response::kmv_class, reply.get());
        model.objects().remove_r(obj_ref(Response::kmv_class, reply.get()).get_concrete_ref(), walk_pointers);
        bytes = std::move(out).str();
    } catch (const std::exception& e) {
        if (Log::error.active())
            Log::error(LogEntry(fmt::format("Refusal not written: {}", exception_line(e))));
    }
    // A fresh socket's buffer takes a reply this small at once: the accept
    // loop never waits here.
    if (!bytes.empty())
        (void)::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Nor does it wait for a peer that does not take the reply.
    const linger off{0, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    ::shutdown(socket, SHUT_WR);
    streamtools::detail::close_quietly(socket);
}

void DBConnection::shut_down_reading() const
{
    const int socket = _socket.load();
    if (socket >= 0)
        ::shutdown(socket, SHUT_RD);
    else
        shutdown();
}

bool DBConnection::loop::turn()
{
    // A connection that gave way says so, whatever it waited for.
    if (_c.gave_way())
        return say_gave_way();
    if (!_in.good())
        return false;
    request_input& input = _in.input();
    // A peer that closes between requests ends the loop quietly. One that
    // has not logged in gets only so long to do it, its requests included,
    // so that connections which never log in cannot pile up.
    auto request_time = _limits.request_time;
    if (!logged_in() && _limits.login_time.count() > 0) {
        const auto deadline = _opened + _limits.login_time;
        if (!input.await_request(deadline)) {
            if (_c.gave_way())
                return say_gave_way();
            if (input.cut() == request_input::cut_reason::timed_out)
                peer_fault(Log::info, fmt::format("Closed: not logged in within {} ms", _limits.login_time.count()));
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - request_input::clock::now());
        request_time = std::max(std::chrono::milliseconds(1), std::min(request_time, left));
    } else if (!input.await_request()) {
        return _c.gave_way() ? say_gave_way() : false;
    }
    if (!_c.request_arriving())
        return say_gave_way();
    _login_reply = 0;
    trace("Waiting for client command");
    input.begin_request(_limits.request_bytes, request_time, _limits.stall_time);

    std::unique_ptr<Cmd> request;
    std::unique_ptr<Response> reply;
    // Whether the next byte on the wire still starts a request.
    bool in_step = true;
    // Set when the turn refused a login: its answer waits its turn.
    bool login_refused = false;
    // Set while a request's trailing data is still unread.
    bool trailing_unread = false;
    // Set when the connection gave way to a newcomer during the turn: its
    // answer says so, and it is the last.
    bool gave_way = false;
    // Set when the stop of the server ended the request.
    bool stopped = false;
    // Whatever way the turn ends, its request and reply are released.
    struct release_guard {
        loop& l;
        std::unique_ptr<Cmd>& request;
        std::unique_ptr<Response>& reply;
        ~release_guard()
        {
            try {
                l.release(request, reply);
            } catch (const std::exception& e) {
                l.error(fmt::format("Catch outside command loop: {}", exception_line(e)));
            }
        }
    } guard{*this, request, reply};

    try {
        try {
            request = read_request(_srl, _in);
        } catch (...) {
            in_step = false;
            throw;
        }
        trailing_unread = request->sends_trailing_data();
        if (!_c.request_running()) {
            // It gave way while its request arrived: that is its answer.
            gave_way = true;
            throw exception_server_full();
        }
        input.begin_trailing(_limits.stall_time);
        bind(*request);
        _c._session->access(&_c);
        if (const int login = std::exchange(_login_reply, 0)) {
            login_refused = login < 0;
            if (login > 0)
                reply = std::make_unique<ResponseSuccess>(_c.session_ref());
            else
                reply = std::make_unique<ResponseFailed>(_c.session_ref());
        } else if (!admitted(*request)) {
            peer_fault(Log::info,
                       fmt::format("Refused {}: the session lacks {}", class_id_of(*request), to_string(request->needs())));
            reply = std::make_unique<ResponseFailed>(_c.session_ref());
        } else {
            request->enter(_in);
            if (Log::trace.active())
                log(Log::trace, "Received " + class_id_of(*request));
            request->post_recv(*_c._model, _in);
            trailing_unread = false;
            input.idle();
            if (Log::trace.active())
                log(Log::trace, "Execute command " + class_id_of(*request));
            request->execute(_c);
            reply = turn_reply(*request, _c.session_ref());
            login_refused = reply->failed() && dynamic_cast<const CmdLogin*>(request.get()) != nullptr;
            if (Log::info.active())
                info(class_id_of(*request) + " completed");
        }
    } catch (const std::exception& e) {
        // A request cut off because the connection gave way (its reading
        // side was shut down) failed for that reason alone.
        gave_way = gave_way || _c.gave_way();
        const bool no_request = dynamic_cast<const exception_no_object_library*>(&e) != nullptr;
        if (gave_way) {
        } else if (no_request) {
            // No request where one should begin: a peer that sent something
            // else and went. One line for each.
            peer_fault(Log::error, fmt::format("Catch in command execution: {}. Possible connection closed. "
                                               "Require reconnect.",
                                               exception_line(e)));
            if (request)
                request->exit();
            return false;
        } else if (expected_refusal(e)) {
            peer_fault(Log::info, fmt::format("Refused {}: {}",
                                              request ? class_id_of(*request) : std::string("a request"),
                                              exception_line(e)));
        } else {
            peer_fault(Log::error, fmt::format("Catch in command execution: {}", exception_line(e)));
        }
        // A reply stored before the failure is not the turn's reply.
        if (request)
            request->take_response();
        discard(reply);
        reply = gave_way ? gave_way_reply() : failure_reply(_c.session_ref(), e);
        stopped = dynamic_cast<const exception_operation_cancelled*>(&e) && _server.stop_requested().load();
    } catch (...) {
        error("Catch unknown exception outside command loop");
        if (request)
            request->exit();
        return false;
    }
    input.idle();
    switch (input.cut()) {
    case request_input::cut_reason::timed_out:
        peer_fault(Log::error, "Request not received in time");
        in_step = false;
        break;
    case request_input::cut_reason::too_large:
        peer_fault(Log::error, fmt::format("Request larger than {} bytes", _limits.request_bytes));
        in_step = false;
        break;
    case request_input::cut_reason::closed:
    case request_input::cut_reason::failed:
        in_step = false;
        break;
    case request_input::cut_reason::none:
        break;
    }

    // The stop shut the reading side down under a request still arriving (a
    // commit's records): what failed is the stop, not the request. Nothing
    // is answered; the client finds its connection ended, as the stop ends it.
    bool answered = !(reply && reply->failed() && _server.stop_requested().load() &&
                      (input.cut() == request_input::cut_reason::closed ||
                       input.cut() == request_input::cut_reason::failed));
    // A request the stop ended is not answered either: its client finds the
    // connection ended, as the server stopped, rather than an interrupt it
    // did not send.
    if (stopped)
        answered = false;
    // Set when the reply is the connection's last.
    bool last_reply = gave_way;
    if (login_refused && !gave_way) {
        // Guessing a password takes its time, however many connections the
        // guesser uses. The connection may give way while it waits.
        if (const auto wait = _server.login_refusals().wait(_c.address())) {
            if (!wait_turn(*wait)) {
                discard(reply);
                reply = gave_way_reply();
                last_reply = true;
            }
        } else {
            // Its turn would come too late: it is told at once why, and
            // closed, which costs a guesser a new connection and session.
            peer_fault(Log::info, "Closed: refused logins from this address come faster than they are answered");
            discard(reply);
            reply = failure_reply(
                _c.session_ref(),
                exception_logins_slowed(fmt::format(
                    "Login refused: wrong password or unknown user; logins from {} are being slowed, as many were "
                    "refused from there lately: try again in a few seconds",
                    peer_text(_c.address()))));
            last_reply = true;
        }
    }
    // Stamped, and the turn over, before the reply goes: a client that has
    // its answer finds the connection waiting for it (or settled), in the
    // order of the answers it was given, and never still running a request
    // it was answered. A newcomer from the same peer would otherwise not
    // count it, and nothing would give way. Should the connection give way
    // while the reply is written, the reply still goes out, and the next
    // turn says so.
    _c.waiting_from_now();
    const bool now_logged_in = logged_in();
    if (now_logged_in)
        _c._logged_in.store(true);
    _c.turn_over(now_logged_in);
    const bool sent = answered && send(reply);
    if (request)
        request->exit();
    _out.flush();
    if (last_reply && sent)
        close_after_last_reply();
    const bool goes_on =
        sent && !last_reply && in_step && !trailing_unread && !_taken_over && !_session_ended && _out.good();
    // While the client reads the reply, the next batch of its selection is
    // looked up, with the session's turn still held.
    if (goes_on)
        read_ahead();
    release(request, reply);

    trace("Command end");
    trace("Server update");
    _server.cmd_completed();
    trace("Server update done");
    return goes_on;
}

void DBConnection::loop::read_ahead()
{
    // A side request's session is another connection's to look ahead for.
    DBSession* session = _side ? nullptr : _c._session;
    try {
        if (session)
            read_next_batch_ahead(*session, _c, _limits.ahead_records);
        else
            _c.ahead().clear();
    } catch (const std::exception& e) {
        _c.ahead().clear();
        error(fmt::format("Catch looking up ahead: {}", exception_line(e)));
    }
}

void DBConnection::loop::bind(Cmd& request)
{
    auto* named = dynamic_cast<CmdSessionBase*>(&request);
    if (DBSession* bound = _c._session) {
        bound->clear_cancel_flag();
        if (named) {
            const ref<DBSession> given = named->session();
            if (given.ptr_t() != bound) {
                peer_fault(Log::error, fmt::format("Refused: the request names session {}, not this connection's "
                                                   "own",
                                                   given.object_id()));
                throw exception_invalid_session_id();
            }
            // The handlers find the session through the request.
            named->session(ref<DBSession>(bound));
        }
        take_turn(*bound);
        return;
    }

    if (named) {
        const obj_id id = named->session().object_id();
        DBSession* s = _server.sessions().acquire(id);
        if (!s) {
            peer_fault(Log::error, fmt::format("Refused: the request names session {}, which the server does not "
                                               "know",
                                               id));
            throw exception_invalid_session_id();
        }
        // A connection that did not make the session serves it only once it
        // has logged in as it, from the session's own peer address: naming
        // an id is not enough. Any refusal leaves this connection unbound.
        auto refuse = [&](const char* why) {
            _server.sessions().release(*s, _c);
            peer_fault(Log::error, fmt::format("Refused session {}: {}", id, why));
            throw exception_invalid_session_address();
        };
        if (s->peer_address() != _c.address())
            refuse("another peer address");
        if (auto* login = dynamic_cast<CmdLogin*>(&request)) {
            if (s->check_expiration()) {
                _server.sessions().release(*s, _c);
                peer_fault(Log::error, fmt::format("Refused session {}: it has expired, or was ended", id));
                throw exception_session_expired();
            }
            // A session whose user was dropped is over: its client hears
            // why, whatever it proves.
            if (s->authenticated() && !_server.rights_of(*s).user_defined) {
                const std::string user = s->user().ptr_t() ? s->user().ptr_t()->id().text() : std::string();
                s->end();
                // It goes now when nothing else holds it.
                _server.sessions().release(*s, _c);
                info(fmt::format("Session {} ended: user '{}' was dropped", id, user));
                throw exception_session_ended(
                    fmt::format("User '{}' was dropped: the server ended this session", user));
            }
            // Answered here: the session is left as it is, and only this
            // connection learns that it may use it. Used for this turn only.
            const bool proved = s->proves(id, login->user(), login->proof());
            if (proved)
                _proven = id;
            else
                failed_login(login->user().text());
            use_for_turn(*s, id, *named);
            _login_reply = proved ? 1 : -1;
            return;
        }
        if (!(id == _proven))
            refuse("this connection has not logged in as it");
        if (is_side_request(request)) {
            // Side requests arrive on a short second connection while the
            // session's own connection may be busy: the session is used for
            // this turn only, neither bound nor waited for.
            use_for_turn(*s, id, *named);
            return;
        }
        std::unique_lock<session_turn> turn(s->turn_mutex(), std::defer_lock);
        bool opened = turn.try_lock_for(_limits.takeover_wait) && s->connection_opened(&_c);
        // A client that lost its connection may come back before the server
        // has seen the old one end: its end is waited for, briefly.
        for (auto waited = std::chrono::milliseconds(0); turn.owns_lock() && !opened && s->connection() &&
                                                         !s->check_expiration() && waited < _limits.takeover_wait;
             waited += std::chrono::milliseconds(10)) {
            turn.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            opened = turn.try_lock_for(_limits.takeover_wait) && s->connection_opened(&_c);
        }
        if (!opened) {
            const bool expired = s->check_expiration();
            if (turn.owns_lock())
                turn.unlock();
            if (expired) {
                _server.sessions().release(*s, _c);
                peer_fault(Log::error, fmt::format("Refused session {}: it has expired, or was ended", id));
                throw exception_session_expired();
            }
            refuse("in use on another connection");
        }
        _c._session = s;
        _turn = std::move(turn);
        named->session(ref<DBSession>(s));
        // An interrupt concerns the request under way when it came: one
        // sent while the session was idle, or under a request of the
        // connection that went, must not end this one.
        s->clear_cancel_flag();
        // The client record went with the previous connection.
        s->new_client();
        info("Reconnected to session");
        return;
    }

    DBSession& made = _server.sessions().create(_c);
    _c._session = &made;
    _turn = std::unique_lock<session_turn>(made.turn_mutex());
    info("Session created");
}

void DBConnection::loop::use_for_turn(DBSession& s, const obj_id& id, CmdSessionBase& named)
{
    _side = &s;
    _c._session = &s;
    _c._model->set_objectid(obj_ref(DBSession::kmv_class, &s), id);
    named.session(ref<DBSession>(&s));
}

void DBConnection::loop::failed_login(const std::string& user) const
{
    log_refused_login(&_server.peer_faults(), typeid(DBConnection), _c.session_ref(), user, _c.address());
}

std::unique_ptr<Response> DBConnection::loop::gave_way_reply() const
{
    const bool at_cap = _c.where() == standing::gave_way_at_cap;
    peer_fault(Log::info, at_cap ? "Gave way to a newcomer at the cap of connections"
                                 : "Gave way to a newcomer at the address's limit of sessions without a login");
    const std::string why =
        at_cap ? fmt::format("The server serves as many connections as it may ({}): this one, which had not logged "
                             "in and had waited the longest, gave way to a newer one; connect again",
                             _limits.connection_cap())
               : fmt::format("This address holds as many sessions without a login as it may ({}): this one, which "
                             "had waited the longest, gave way to a newer one; connect again",
                             _limits.sessions_without_login);
    return failure_reply(_c.session_ref(), exception_server_full(why));
}

bool DBConnection::loop::say_gave_way()
{
    std::unique_ptr<Response> reply = gave_way_reply();
    if (send(reply))
        close_after_last_reply();
    discard(reply);
    _srl.reset();
    return false;
}

bool DBConnection::loop::wait_turn(std::chrono::steady_clock::duration wait) const
{
    _c.request_paused();
    const auto until = std::chrono::steady_clock::now() + wait;
    // In short steps, so that giving way or the stop cuts the wait short.
    while (!_c.gave_way() && !_server.stop_requested().load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
    return _c.request_resumed();
}

void DBConnection::loop::close_after_last_reply()
{
    _out.flush();
    ::shutdown(_socket, SHUT_WR);
    // Unread bytes at the close would reset the connection, and the peer
    // could lose the reply before reading it: what has arrived is dropped,
    // a bounded amount.
    char scratch[4096];
    for (int i = 0; i < 64 && ::recv(_socket, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {
    }
}

void DBConnection::loop::take_turn(DBSession& session)
{
    std::unique_lock<session_turn> turn(session.turn_mutex(), std::defer_lock);
    if (turn.try_lock_for(_limits.takeover_wait) && session.connection() == &_c) {
        _turn = std::move(turn);
        return;
    }
    // Another connection has taken the session over; this one is shut down.
    _taken_over = true;
    error("Session taken over by another connection");
    throw exception_invalid_session_address();
}

const session_rights& DBConnection::loop::rights(const DBSession& session)
{
    // Read before the rights are worked out: a change reported meanwhile
    // makes the next request work them out again.
    const std::uint64_t generation = _server.catalogue_generation();
    auto& r = _rights;
    if (r.session != &session || r.logged_in != session.authenticated() || r.database != session.database() ||
        r.generation != generation) {
        if (r.session != &session)
            r.known_name.clear();
        r.rights = _server.rights_of(session);
        if (r.rights.user_defined)
            r.known_name = r.rights.user;
        else if (!r.known_name.empty())
            r.rights.user = r.known_name;
        r.session = &session;
        r.logged_in = session.authenticated();
        r.database = session.database();
        r.generation = generation;
    }
    return r.rights;
}

bool DBConnection::loop::admitted(const Cmd& request)
{
    DBSession& s = *_c._session;
    const session_needs needs = request.needs();
    if (!s.authenticated())
        return needs == session_needs::nothing;
    const session_rights& now = rights(s);
    if (!now.user_defined) {
        // A dropped user's sessions end, whatever they ask next.
        s.end();
        _session_ended = true;
        info(fmt::format("Session ended: user '{}' was dropped", now.user));
        throw exception_session_ended(
            fmt::format("User '{}' was dropped: the server ended this session", now.user));
    }
    switch (needs) {
    case session_needs::nothing:
    case session_needs::login:
        return true;
    case session_needs::database:
        if (!s.connected())
            return false;
        if (now.database == session_rights::database_use::dropped)
            throw exception_database_dropped(fmt::format(
                "Database '{}' was dropped: connect again to use another database", now.database_name));
        if (now.database != session_rights::database_use::allowed)
            throw exception_access_refused(
                fmt::format("User '{}' may no longer use database '{}': the user is in none of its groups now",
                            now.user, now.database_name));
        return true;
    case session_needs::admin:
        if (!now.administers)
            throw exception_access_refused(fmt::format("User '{}' may not administer the server: the user is in "
                                                       "none of the groups of \"trel::server\" now",
                                                       now.user));
        return true;
    }
    return false;
}

bool DBConnection::loop::send(std::unique_ptr<Response>& reply)
{
    // The texts of the lines are made only when they are written: a turn
    // of a point fetch is short, and finding a class id is not free.
    if (Log::trace.active())
        log(Log::trace, "Send response " + class_id_of(*reply));
    _staged.clear();
    _staging.clear();
    try {
        _srl.externalize_graph(_staging, Response::kmv_class, reply.get());
    } catch (const std::exception& e) {
        error(fmt::format("Catch in command response: {}", exception_line(e)));
        // Nothing of it went out: the failure is the turn's one reply.
        discard(reply);
        _staged.clear();
        _staging.clear();
        reply = failure_reply(_c.session_ref(), e);
        try {
            _srl.externalize_graph(_staging, Response::kmv_class, reply.get());
        } catch (const std::exception& again) {
            error(fmt::format("Catch in command response: {}", exception_line(again)));
            return false;
        }
    }
    _out.write(_staged.data(), std::streamsize(_staged.size()));
    if (_staged.capacity() > kept_reply_capacity)
        std::string().swap(_staged);
    if (Log::trace.active())
        log(Log::trace, "Send response " + class_id_of(*reply) + ", post_send");
    try {
        reply->post_send(*_c._model, _out);
    } catch (const std::exception& e) {
        // The reply's library went out: the peer can no longer tell where
        // this reply ends.
        error(fmt::format("Catch in command response: {}", exception_line(e)));
        return false;
    }
    if (Log::info.active())
        info(class_id_of(*reply) + " sent");
    return true;
}

void DBConnection::loop::discard(std::unique_ptr<Cmd>& request)
{
    if (!request)
        return;
    const obj_ref whole = obj_ref(Cmd::kmv_class, request.get()).get_concrete_ref();
    _c._model->objects().remove_r(whole, walk_pointers);
    request.reset();
}

void DBConnection::loop::discard(std::unique_ptr<Response>& reply)
{
    if (!reply)
        return;
    const obj_ref whole = obj_ref(Response::kmv_class, reply.get()).get_concrete_ref();
    _c._model->objects().remove_r(whole, walk_pointers);
    reply.reset();
}

void DBConnection::loop::release(std::unique_ptr<Cmd>& request, std::unique_ptr<Response>& reply)
{
    discard(reply);
    discard(request);
    _srl.reset();
    end_turn();
}

void DBConnection::loop::end_turn()
{
    if (_turn.owns_lock())
        _turn.unlock();
    if (DBSession* s = _side) {
        _side = nullptr;
        _c._session = nullptr;
        _c._model->objects().remove(obj_ref(DBSession::kmv_class, s));
        _server.sessions().release(*s, _c);
    }
}

void DBConnection::loop::finish()
{
    try {
        _c.ahead().clear();
        end_turn();
        if (DBSession* s = _c._session) {
            _c._session = nullptr;
            _server.sessions().release(*s, _c);
        }
    } catch (const std::exception& e) {
        error(fmt::format("Catch outside command loop: {}", exception_line(e)));
    }
    // Said while the connection still counts, so that whoever waited for
    // the connections to end (a stop) finds the line written.
    info("Ending message loop");
    _server.connection_closed(&_c);
}

} // namespace trel
