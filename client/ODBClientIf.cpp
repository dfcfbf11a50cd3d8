// The TCP client's connection: construction, the handshake, reopening and
// closing, the peer-details and object-status refresh, and the exchanges on
// a second connection.

#include "client/ODBClientIf.h"

#include <ios>
#include <set>

#include <sys/socket.h>

#include "client/ClientObjectModel.h"
#include "client/ODBClientIf_exchange.h"
#include "client/local_model.h"
#include "rfx/descriptors/cls_reg.h"
#include "error/Log.h"
#include "error/server_exceptions.h"
#include "platform/streamtools/socket_exceptions.h"
#include "error/LogEntrySession.h"
#include "protocol/session/CmdConnect.h"
#include "protocol/session/CmdCreateSession.h"
#include "protocol/session/CmdInterruptCommand.h"
#include "protocol/session/CmdLogin.h"
#include "protocol/session/CmdNewClient.h"
#include "protocol/objects/CmdListObjectNames.h"
#include "protocol/objects/CmdObjectNameMapping.h"
#include "protocol/objects/CmdObjectStatus.h"
#include "protocol/session/CmdPeerDetails.h"
#include "protocol/classes/CmdRequestSerializers.h"
#include "protocol/ResponseFailedException.h"
#include "protocol/session/ResponseNewClient.h"
#include "protocol/objects/ResponseObjectNames.h"
#include "protocol/objects/ResponseObjectStatus.h"
#include "protocol/session/ResponsePeerDetails.h"
#include "protocol/wire_io.h"

namespace trel {

ODBClientIf::ODBClientIf(ClientObjectModel& model) : _model(model), _srl(model) {}

ODBClientIf::~ODBClientIf() = default;

void ODBClientIf::init(const std::string& host, long port, const database_name& database, const user_id& user,
                       const password& pwd)
{
    _host = host;
    _port = port;
    _database = database;
    _user = user;
    _password = pwd;
}

void ODBClientIf::connect(const std::string& host, long port, const database_name& database, const user_id& user,
                          const password& pwd)
{
    init(host, port, database, user, pwd);
    connect();
}

void ODBClientIf::connect()
{
    // Without the class registry's start-up pass nothing could be written
    // or read: said here rather than as a reply that does not read.
    if (!cls_reg::initialised())
        throw exception_library_not_initialised();
    _aborted.store(false);
    _ended.clear();
    _connection.throw_on_error(true);
    _connection.open(_host, _port);

    // A connection that ends under a step of the handshake is reported as
    // such, whatever step it was.
    const auto step = [&](const char* name, const auto& run) {
        try {
            // A server that let the connection go between two steps (it gave
            // way to a newer one) said why before it closed: that is the
            // answer, raised as the server's refusal.
            if (_connection.bytes_waiting())
                (void)get(false);
            run();
        } catch (const exception_connection_lost&) {
            throw exception_handshake_closed(_host, _port, std::string("at ") + name);
        }
    };
    step("the new session", [&] {
        const CmdCreateSession request;
        const auto reply = first_exchange(request);
        if (reply->failed())
            throw exception_session_fail("The server at " + _host + ":" + std::to_string(_port) +
                                         " refused a new session");
        set_session(reply->session());
    });
    step("the login", [&] {
        // The proof is good for this session only; the password never travels.
        const CmdLogin request(session(), _user, _password);
        if (exchange(request)->failed())
            throw login_refused(_user.text());
    });
    step("the connect to the database", [&] {
        const CmdConnect request(session(), _database);
        if (exchange(request)->failed())
            throw exception_connect_fail("The server refused the connection to database '" + _database.text() + "'");
    });
    step("the client record", [&] {
        // A session that is not logged in gets no client record: refused as
        // the steps around it are.
        const CmdNewClient request(session());
        const auto reply = exchange(request);
        const auto* client = dynamic_cast<const ResponseNewClient*>(reply.get());
        if (reply->failed() || !client)
            throw exception_connect_fail("The server refused a client record for the session");
        _client = client->client();
    });
    step("the peer details", [&] {
        const CmdPeerDetails request(session());
        const auto reply = exchange(request);
        const auto* details = dynamic_cast<const ResponsePeerDetails*>(reply.get());
        if (reply->failed() || !details)
            throw exception_connect_fail("The server refused to exchange peer details");
        _server_details = details->peer_details();
    });
    step("the object status", [&] { update_lists(); });
}

std::unique_ptr<ResponseSessionBase> ODBClientIf::first_exchange(const Cmd& request)
{
    const auto closed_unanswered = [&] {
        drop_connection();
        return exception_handshake_closed(_host, _port, "the server sent nothing before it closed the connection");
    };
    // A server that will not serve the connection (it is full) says so at
    // once, before the first request: its answer is read, not sent over.
    if (!_connection.bytes_waiting()) {
        if (_connection.peer_closed())
            throw closed_unanswered();
        try {
            put(request);
        } catch (const exception_connection_closed&) {
            // Closed again on the new socket the request was sent once
            // more on.
            throw closed_unanswered();
        }
    }
    // A peer that hangs up without a word may be a server that stopped or
    // shed the connection; one that sends bytes that are no reply speaks
    // another protocol. Which of the two is told by its first byte.
    bool answered = false;
    try {
        std::istream* in = _connection.in();
        answered = in && in->peek() != std::char_traits<char>::eof();
    } catch (const std::exception&) {
        // The end of the stream, or a failed socket: no word either.
    }
    if (!answered) {
        if (_aborted.load()) {
            drop_connection();
            throw exception_request_interrupted(_host, _port);
        }
        throw closed_unanswered();
    }
    try {
        return get();
    } catch (const exception_odb_base&) {
        // The server's own answer (a refusal, a full server), said in its
        // words, or one of the client's own.
        throw;
    } catch (const std::exception&) {
        if (_aborted.load())
            throw;
        throw exception_not_trel_server(_host, _port, "its answer is not a trel reply");
    }
}

void ODBClientIf::update_lists()
{
    {
        const CmdPeerDetails request(session());
        const auto reply = exchange(request);
        const auto* details = dynamic_cast<const ResponsePeerDetails*>(reply.get());
        if (reply->failed() || !details)
            throw exception_connect_fail("The server refused to exchange peer details");
        _server_details = details->peer_details();
    }
    try {
        const CmdObjectStatus request(session(), _model.client_status());
        const auto reply = exchange(request);
        _model.server_status(expect<ResponseObjectStatus>(*reply, request).server_status());
    } catch (const std::exception& e) {
        // The versions did not reach the server: reported again next time.
        if (Log::error.active())
            Log::error(LogEntrySession(typeid(ODBClientIf), _session,
                                       "Catch when updating object lists: " + odb_client::type_name(e) + ":" +
                                           e.what()));
        _model.unreport();
    }
}

std::vector<obj_id> ODBClientIf::stored_objects(const std::vector<obj_id>& ids)
{
    std::vector<CmdObjectStatus::ClientInfo> asked;
    asked.reserve(ids.size());
    for (const obj_id& id : ids)
        asked.emplace_back(id, 0, 0);
    const CmdObjectStatus request(session(), asked);
    const auto reply = exchange(request);
    // The server also answers for what the stored ones refer to.
    const std::set<obj_id> wanted(ids.begin(), ids.end());
    std::vector<obj_id> stored;
    for (const ResponseObjectStatus::ServerInfo& s : expect<ResponseObjectStatus>(*reply, request).server_status())
        if (wanted.contains(s.id))
            stored.push_back(s.id);
    return stored;
}

std::map<object_name, obj_id> ODBClientIf::object_names()
{
    const CmdListObjectNames request(session());
    const auto reply = exchange(request);
    return expect<ResponseObjectNames>(*reply, request).objects();
}

void ODBClientIf::name_objects(const std::map<object_name, obj_id>& names)
{
    const CmdObjectNameMapping request(session(), names);
    check_refused(*exchange(request), request);
}

void ODBClientIf::reopen()
{
    _connection.reopen();
    if (_session_id.load() == 0)
        return;
    try {
        log_in_again();
    } catch (const exception_invalid_session_id&) {
        reconnect_after_forgotten();
    } catch (const exception_session_expired&) {
        reconnect_after_forgotten();
    } catch (const exception_session_ended& e) {
        forget_session();
        _ended = e.what();
        throw;
    } catch (const exception_connection_lost&) {
        throw;
    } catch (const std::exception& e) {
        odb_client::log_caught(e, true);
        const bool broken = connection_broken(e);
        drop_connection();
        if (broken)
            raise_lost();
        throw;
    }
}

void ODBClientIf::reconnect_after_forgotten()
{
    // The server no longer knows the session (it restarted, or the session
    // expired): a new one, as reconnect makes it.
    if (Log::info.active())
        Log::info(LogEntrySession(typeid(ODBClientIf), _session, "Session forgotten by the server: connecting anew"));
    forget_session();
    connect();
}

void ODBClientIf::abort_exchange() noexcept
{
    _aborted.store(true);
    _connection.shut_down();
    if (const int side = _side_socket.load(); side >= 0)
        ::shutdown(side, SHUT_RDWR);
}

void ODBClientIf::close()
{
    _connection.close();
    _client = ref<DBClient>();
    set_session(ref<DBSession>());
}

void ODBClientIf::internalize_end(obj_ref& ref) { _srl.internalize_end(ref); }

bool ODBClientIf::is_connected() const
{
    const auto* in = _connection.in();
    const auto* out = _connection.out();
    return in && out && in->good() && out->good();
}

void ODBClientIf::set_session(const ref<DBSession>& session)
{
    _session = session;
    _session_id.store(session.object_id().value());
}

void ODBClientIf::reset_figures()
{
    _last_query_size = 0;
    _last_query_unfetched = 0;
    _last_commit_count = 0;
    _last_commit_size = 0;
    _last_get_count = 0;
    _last_get_size = 0;
    _last_message.clear();
}

// The second connections.

void ODBClientIf::side_exchange(Cmd& request)
{
    // Neither the client's model, which another thread may be using, nor
    // the process-wide list.
    local_model model;
    srl_bin srl(model);
    // Its socket is known to abort_exchange from before it connects until
    // it is closed.
    struct side_client : streamtools::basic_client<streamtools::isockstream, streamtools::osockstream> {
        explicit side_client(std::atomic<int>& known) : known_(known) {}
        ~side_client() override { known_.store(-1); }
        void socket_made(int socket) override { known_.store(socket); }
        std::atomic<int>& known_;
    } side(_side_socket);
    // Opening failures are the socket library's exceptions, unchanged.
    side.open(host(), port());
    if (_aborted.load())
        throw exception_request_interrupted(_host, _port);
    std::ostream& out = *side.out();
    // Sends one request on the side connection and reads its answer, which
    // must be a success.
    const auto exchange = [&](const cls_base& type, const Cmd& sent, const auto& after_send) {
        srl.externalize_graph(out, type, &sent);
        srl.reset();
        after_send();
        out.flush();
        if (!out.good())
            throw exception_connection_closed("Connection to " + host() + ":" + std::to_string(port()) +
                                              " failed while sending");
        std::unique_ptr<ResponseSessionBase> reply = read_reply(srl, *side.in());
        srl.reset();
        if (const auto* failure = dynamic_cast<const ResponseFailedException*>(reply.get()))
            failure->rethrow();
        if (reply->failed())
            throw exception_request_refused(odb_client::class_of(sent));
        return reply;
    };
    // The server serves a session on a connection that did not make it only
    // once that connection has logged in as it.
    const CmdLogin login(ref<DBSession>(obj_id(_session_id.load())), _user, _password);
    exchange(CmdLogin::kmv_class, login, [] {});
    const std::unique_ptr<ResponseSessionBase> reply =
        exchange(Cmd::kmv_class.get_concrete_type(&request), request, [&] { request.post_send(model, out); });
    // Serializers that come back are reconnected and registered here.
    reply->post_recv(model, *side.in());
    srl.reset();
}

void ODBClientIf::cancel_operation()
{
    // The session by its id alone: a copy of the client's reference would
    // list itself in the model.
    CmdInterruptCommand request{ref<DBSession>(obj_id(_session_id.load()))};
    side_exchange(request);
}

void ODBClientIf::request_serializers(std::vector<srl_id>&& ids)
{
    CmdRequestSerializers request(ref<DBSession>(obj_id(_session_id.load())), std::move(ids));
    side_exchange(request);
}

} // namespace trel
