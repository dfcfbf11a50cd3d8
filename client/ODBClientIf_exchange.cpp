// One exchange of the TCP client: a request out, a reply in, the one resend
// when the server closed the connection before the request went out, and the
// lines logged about failures.

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "client/ClientObjectModel.h"
#include "client/ODBClientIf_exchange.h"
#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"
#include "platform/streamtools/socket_exceptions.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/wire_io.h"
#include "rfx/containers/kept_room.h"

namespace trel {

namespace odb_client {

std::string type_name(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    if (*mangled == '*')
        ++mangled;
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

void log_caught(const std::exception& e, bool rethrowing)
{
    if (Log::error.active())
        Log::error(LogEntry("Caught " + type_name(e) + ": " + e.what() + (rethrowing ? ", rethrowing" : "")));
}

void log_caught_unknown()
{
    if (Log::error.active())
        Log::error(LogEntry("Caught unknown exception, rethrowing"));
}

std::string class_of(const Cmd& request) { return Cmd::kmv_class.get_concrete_type(&request).clsid().text(); }

std::string class_of(const ResponseSessionBase& reply)
{
    return ResponseSessionBase::kmv_class.get_concrete_type(&reply).clsid().text();
}

} // namespace odb_client

using odb_client::log_caught;
using odb_client::log_caught_unknown;

namespace {

// Runs at the end of a scope, also when it is left by an exception.
template <class F>
struct at_exit {
    F f;
    ~at_exit() { f(); }
};
template <class F>
at_exit(F) -> at_exit<F>;

} // namespace

std::unique_ptr<ResponseSessionBase> ODBClientIf::exchange(const Cmd& request)
{
    put(request);
    return get();
}

void ODBClientIf::put(const Cmd& request)
{
    // Only the handshake sends without a session: anything else would be
    // refused by the server without a word of why. After an abort, every
    // request says that first.
    if (!_ready.load() && !_connecting && !_aborted.load()) {
        // A session the server ended is not asked about again: why it ended
        // is the answer, until a new one is made.
        if (!_ended.empty() && _session_id.load() == 0)
            throw exception_session_ended(_ended);
        throw exception_not_connected(_host, _port, _not_ready);
    }
    const cls_base& type = Cmd::kmv_class.get_concrete_type(&request);
    // Writing a graph enters the request and what it points to into the
    // model's list; they leave it whatever happens, as the caller destroys
    // them. A request that points nowhere is written without entering it.
    bool entered = false;
    const at_exit forget{[&] {
        if (entered)
            _model.rmobj_r(obj_ref(&type, const_cast<Cmd*>(&request)), 2);
    }};

    // The library is made before anything is sent, so that a request the
    // serializer cannot write leaves nothing on the connection. One stream
    // per thread, its buffer kept from one request to the next: making a
    // stream and growing its buffer cost more than writing a small request.
    thread_local std::ostringstream os;
    thread_local std::string kept;
    kept.clear();
    std::string library;
    try {
        // The requests of every commit and fetch have a form of their own.
        const obj_id record = obj_id().generate();
        if (_flat.write(request, type, record, kept)) {
            library = std::move(kept);
        } else {
            os.str(std::move(kept));
            os.clear();
            if (!_srl.externalize_alone(os, type, &request, record)) {
                entered = true;
                _srl.externalize_graph(os, type, &request);
            }
            _srl.reset();
            library = std::move(os).str();
        }
    } catch (const std::exception& e) {
        _srl.reset();
        log_caught(e, true);
        throw;
    } catch (...) {
        _srl.reset();
        log_caught_unknown();
        throw;
    }

    // An aborted exchange leaves nothing for later requests: the caller gave
    // up on the connection.
    if (_aborted.load())
        throw exception_request_interrupted(_host, _port);
    // A session the server ended is not asked about again: why it ended is
    // the answer, until a new one is made.
    if (!_ended.empty() && _session_id.load() == 0)
        throw exception_session_ended(_ended);

    // The one resend: when the server closed the connection since the last
    // exchange, nothing of this request has gone out, and it is sent once
    // more on a new socket with the same session.
    // Set when the request goes out on a connection opened here, which
    // must log in as the session first.
    bool opened = false;
    for (bool second = false;; second = true) {
        try {
            if (!_connection.in())
                opened = true;
            _connection.chk();
            if (const std::string why = _connection.unusable(); !why.empty())
                throw exception_connection_closed("Connection to " + _host + ":" + std::to_string(_port) + " " +
                                                  why);
            break;
        } catch (const exception_connection_closed& e) {
            log_caught(e, second);
            if (second)
                raise_lost();
        } catch (const std::exception& e) {
            log_caught(e, true);
            raise_lost();
        }
        if (Log::trace.active())
            Log::trace(LogEntry("Reopening connection to " + _host + ":" + std::to_string(_port)));
        try {
            _connection.reopen();
        } catch (const std::exception& e) {
            log_caught(e, true);
            raise_lost();
        }
        if (Log::info.active())
            Log::info(LogEntry("Reopened connection to " + _host + ":" + std::to_string(_port)));
        opened = true;
    }
    if (opened) {
        try {
            log_in_again();
        } catch (const exception_invalid_session_id& e) {
            session_forgotten(e, false);
        } catch (const exception_session_expired& e) {
            session_forgotten(e, false);
        } catch (const exception_session_ended& e) {
            // The server ended the session meanwhile: said in its words.
            log_caught(e, true);
            forget_session(std::string("the server ended the session: ") + e.what());
            _ended = e.what();
            throw;
        } catch (const exception_connection_lost&) {
            throw;
        } catch (const std::exception& e) {
            log_caught(e, true);
            drop_connection();
            raise_lost();
        }
    }

    // From the first byte on, the server may have read part of the request:
    // a failure is raised, never followed by a resend (a commit must not go
    // out twice), and the connection is closed with the rest unsent.
    try {
        std::ostream& out = *_connection.out();
        out.write(library.data(), std::streamsize(library.size()));
        request.post_send(_model, out);
        out.flush();
        if (!out.good())
            throw exception_connection_closed("Connection to " + _host + ":" + std::to_string(_port) +
                                              " failed while sending");
        kept = std::move(library);
        // A large request does not leave its room behind.
        empty_keeping_room(kept, std::size_t(1) << 20);
    } catch (const std::exception& e) {
        log_caught(e, true);
        const bool broken = connection_broken(e);
        drop_connection();
        if (broken)
            raise_lost();
        throw;
    } catch (...) {
        log_caught_unknown();
        drop_connection();
        throw;
    }
}

void ODBClientIf::log_in_again()
{
    // A new connection serves the session only once it has logged in as it.
    if (_session_id.load() == 0)
        return;
    const CmdLogin login(session(), _user, _password);
    const at_exit forget{[&] { _model.rmobj_r(obj_ref(&CmdLogin::kmv_class, const_cast<CmdLogin*>(&login)), 2); }};
    std::ostream& out = *_connection.out();
    _srl.externalize_graph(out, CmdLogin::kmv_class, &login);
    _srl.reset();
    out.flush();
    if (!out.good())
        throw exception_connection_closed("Connection to " + _host + ":" + std::to_string(_port) +
                                          " failed while sending");
    const std::unique_ptr<ResponseSessionBase> reply = read_reply(_srl, *_connection.in());
    _srl.reset();
    _model.rmobj_r(obj_ref(ResponseSessionBase::kmv_class, reply.get()), 2);
    if (const auto* failure = reply->failed() ? dynamic_cast<const ResponseFailedException*>(reply.get()) : nullptr)
        failure->rethrow();
    if (reply->failed()) {
        // The password changed since the session logged in: the session
        // cannot be used from a new connection any more.
        forget_session("the server refused the login on a new connection: call connect() with the password");
        throw exception_connection_lost(_host, _port, "the server refused the login on a new connection: the "
                                                      "user's password changed since the session logged in");
    }
}

std::unique_ptr<ResponseSessionBase> ODBClientIf::get(bool trailing, bool quiet, bool* bare_success)
{
    std::unique_ptr<ResponseSessionBase> reply;
    try {
        if (!_connection.in())
            throw exception_connection_closed("Connection to " + _host + ":" + std::to_string(_port) +
                                              " closed before the reply");
        // A reply of one record that points nowhere (most are) is read
        // without entering the model; another enters it and leaves it here.
        // The replies of commits and fetches have a form of their own; a
        // caller that needs no more than a success is spared making one.
        if (bare_success && _flat.take_success(*_connection.in())) {
            *bare_success = true;
            // As every read does: the last read's contention is forgotten.
            _model.internalize_begin();
            return nullptr;
        }
        reply = _flat.read(*_connection.in(), _model, _session);
        if (reply) {
            // As every read does: the last read's contention is forgotten.
            _model.internalize_begin();
        } else {
            void* read = nullptr;
            const bool alone = _srl.internalize_message(*_connection.in(), ResponseSessionBase::kmv_class, &read);
            reply.reset(static_cast<ResponseSessionBase*>(read));
            _srl.reset();
            if (!alone)
                _model.rmobj_r(obj_ref(ResponseSessionBase::kmv_class, reply.get()), 2);
        }
    } catch (const std::exception& e) {
        _srl.reset();
        if (!quiet)
            log_caught(e, true);
        // What is left of the reply on the stream cannot be told from the
        // next one.
        const bool broken = connection_broken(e);
        drop_connection();
        if (broken)
            raise_lost();
        throw;
    } catch (...) {
        _srl.reset();
        if (!quiet)
            log_caught_unknown();
        drop_connection();
        throw;
    }

    // Only a failure reply can carry an exception: the cast is asked of those.
    if (const auto* failure = reply->failed() ? dynamic_cast<const ResponseFailedException*>(reply.get()) : nullptr) {
        // Raised as the class the server raised; a failure reply carries no
        // trailing data, so the connection stays in step.
        try {
            failure->rethrow();
        } catch (const exception_invalid_session_id& e) {
            session_forgotten(e, quiet);
        } catch (const exception_session_expired& e) {
            session_forgotten(e, quiet);
        } catch (const exception_session_ended& e) {
            // The server ended the session and closes the connection: raised
            // in its words, with nothing left to use.
            if (!quiet)
                log_caught(e, true);
            forget_session(std::string("the server ended the session: ") + e.what());
            _ended = e.what();
            throw;
        } catch (const std::exception& e) {
            if (!quiet)
                log_caught(e, true);
            throw;
        }
    }
    if (trailing && !reply->failed()) {
        reply->read_through(_srl);
        const auto hold = _model.hold_objects();
        read_trailing([&] { reply->post_recv(_model, *_connection.in()); }, quiet);
    }
    return reply;
}

void ODBClientIf::read_trailing(const std::function<void()>& read, bool quiet)
{
    try {
        read();
        _srl.reset();
    } catch (const std::exception& e) {
        _srl.reset();
        if (!quiet)
            log_caught(e, true);
        const bool broken = connection_broken(e);
        drop_connection();
        if (broken)
            raise_lost();
        throw;
    }
}

bool ODBClientIf::connection_broken(const std::exception& e) const
{
    if (_aborted.load() || dynamic_cast<const exception_connection_closed*>(&e) ||
        dynamic_cast<const streamtools::exception_streamtools_base*>(&e))
        return true;
    // The socket streams raise on end of file and on failed calls; so may
    // a reader that ran out of bytes. Either way the stream says so.
    const auto* in = _connection.in();
    const auto* out = _connection.out();
    // A reader that stopped short at the end of the bytes (the server
    // stopped or closed the connection under the reply) may leave the
    // stream's flags as they were: the socket tells.
    return !in || !out || in->eof() || in->bad() || out->bad() || _connection.socket_read_error() != 0 ||
           _connection.socket_write_error() != 0 || (in->rdbuf()->in_avail() <= 0 && _connection.peer_closed());
}

void ODBClientIf::raise_lost()
{
    if (_aborted.load())
        throw exception_request_interrupted(_host, _port);
    // Before the first session there was nothing to lose: the opening
    // failure itself tells what went wrong.
    if (_session_id.load() == 0)
        throw;
    throw exception_connection_lost(_host, _port, "the server stopped or restarted");
}

void ODBClientIf::session_forgotten(const std::exception& e, bool quiet)
{
    if (!quiet)
        log_caught(e, true);
    // Nothing more can go out for this session: a new one takes connect().
    forget_session("the server no longer knows the session (it restarted, or the session expired): call reconnect()");
    throw exception_connection_lost(_host, _port, "the server no longer knows this session: it restarted, or the "
                                                  "session expired");
}

void ODBClientIf::drop_connection() noexcept { _connection.drop(); }

void ODBClientIf::forget_session(std::string why) noexcept
{
    _ready.store(false);
    _not_ready = std::move(why);
    drop_connection();
    _client = ref<DBClient>();
    set_session(ref<DBSession>());
}

void ODBClientIf::check_refused(const ResponseSessionBase& reply, const Cmd& request)
{
    if (!reply.failed())
        return;
    // The server may have left a refused commit's records unread, and then
    // closes its side.
    if (request.sends_trailing_data())
        drop_connection();
    throw exception_request_refused(odb_client::class_of(request));
}

} // namespace trel
