#pragma once
// The client interface over TCP: one connection to a treld server per client
// object model, over which each operation sends one request and reads one
// reply.
//
// connect() opens the connection and runs the handshake: create a session,
// log in with a proof built from the password and the session, connect to
// the database, register the client, exchange peer details, then exchange
// them once more with the object status of the cached objects. The session
// survives a reopened socket (reopen() logs in as it again); only close()
// forgets it.
//
// Failures. Every failed reply raises: a failure that carries a server
// exception raises that exception as its own class; a plain refusal raises
// exception_request_refused (in the handshake the step's own client
// exception), a reply of the wrong class exception_unexpected_reply. When
// the server has closed the connection between two operations, the next
// request is sent once more on a new socket with the same session; this
// happens only when none of its bytes went out. A failure while writing or
// reading an exchange is raised without a resend, and the connection is
// closed, so that no half-written request or unread reply is left on it; the
// next operation opens a new socket. Lines about these go to the error,
// trace and info logs.
//
// cancel_operation and request_serializers use a short second connection
// with a serializer and object model of their own: cancel_operation may run
// on another thread while an operation waits for its reply, and
// request_serializers runs while the main connection is inside a reply.
// abort_exchange shuts both connections down from another thread, for a
// caller that cannot wait for the answer. Nothing else may run on two
// threads at once.
//
// A connection that breaks under an exchange (the server stopped, restarted
// or closed it), a resend that finds no server, and a server that no longer
// knows the session all raise exception_connection_lost; after the last the
// session is forgotten too. A session the server ended (its user was
// dropped) raises exception_session_ended and is forgotten.
//
// connect() says what went wrong in words of their own: a full server
// (exception_server_full), a program that did not call trel::init()
// (exception_library_not_initialised), a connection that ended during the
// handshake (exception_handshake_closed), and a peer that answers with bytes
// that are no trel reply (exception_not_trel_server).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "catalogue/name_types.h"
#include "catalogue/password.h"
#include "client/ClientIf.h"
#include "client/client_connection.h"
#include "client/flat_messages.h"
#include "client/types/DBClient.h"
#include "client/types/PeerDetails.h"
#include "rfx/objects/ref.h"
#include "server/types/DBSession.h"
#include "rfx/srl_id.h"
#include "srl/bin/srl_bin.h"

namespace trel {

class ClientObjectModel;
class Cmd;
class CmdDefineClass;
class CmdUpdateObjects;
class ResponseSessionBase;

class ODBClientIf : public ClientIf {
public:
    // Not connected; the port is set by init.
    explicit ODBClientIf(ClientObjectModel& model);
    ~ODBClientIf() override;
    ODBClientIf(const ODBClientIf&) = delete;
    ODBClientIf& operator=(const ODBClientIf&) = delete;

    void update_lists() override;
    // One object-status request for the ids.
    std::vector<obj_id> stored_objects(const std::vector<obj_id>& ids) override;
    std::map<object_name, obj_id> object_names() override;
    // One name request for all the names.
    void name_objects(const std::map<object_name, obj_id>& names) override;

    obj_ref request(const obj_id& id) override;
    obj_ref request(const object_name& name) override;
    obj_ref request(const_obj_info_iterator first, const_obj_info_iterator last) override;

    void commit(const obj_info* info) override;
    void commit(obj_info_iterator first, obj_info_iterator last) override;
    void commit(const std::vector<const obj_info*>& infos) override;
    void commit(const std::vector<internalized_instance>& instances) override;

    std::uint64_t execute(ValueExpression* expression) override;
    std::uint64_t select(const obj_ref& target, SetExpression* expression, fetch_options options) override;
    std::uint64_t fetch(const obj_ref& target, fetch_options options) override;
    std::uint64_t erase(SetExpression* expression) override;

    std::uint64_t last_query_size() const override { return _last_query_size; }
    bool last_query_has_more() const override { return _last_query_unfetched != 0; }
    std::uint64_t last_query_unfetched() const override { return _last_query_unfetched; }
    std::uint64_t last_query_erased() const override { return _last_query_erased; }
    std::uint64_t last_commit_count() const override { return _last_commit_count; }
    std::uint64_t last_commit_size() const override { return _last_commit_size; }
    std::uint64_t last_get_count() const override { return _last_get_count; }
    std::uint64_t last_get_size() const override { return _last_get_size; }
    std::string last_message() const override { return _last_message; }

    // Closes the connection and forgets the session and the client record.
    void close() override;
    user_id userid() const override { return _user; }
    std::string host() const override { return _host; }
    long port() const override { return _port; }
    database_name modelid() const override { return _database; }

    void name_map(const object_name& name, const obj_id& id) override;
    void define(const cls_class_base& cls) override;
    void define(const type_desc_class& cls, const type_desc_set& types) override;

    void create_index(const cls_id& cls, const field_name& field, const index_type& type,
                      const option_set& options) override;
    void delete_index(const cls_id& cls, const field_name& field) override;
    void delete_index(const std::string& pattern) override;
    void rebuild_index(const cls_id& cls, const field_name& field) override;
    void rebuild_index(const std::string& pattern) override;
    void modify_index(const cls_id& cls, const field_name& field, const option_set& options) override;
    void modify_index(const std::string& pattern, const option_set& options) override;

    // How long connect() may wait for the server in all: the TCP connect
    // and every answer of the handshake; zero: no limit. Past it, connect()
    // raises exception_connect_timed_out.
    static constexpr std::chrono::milliseconds default_connect_timeout{10000};
    void connect_timeout(std::chrono::milliseconds limit) { _connect_timeout = limit; }
    std::chrono::milliseconds connect_timeout() const { return _connect_timeout; }

    // Stores the values; connects nothing.
    void init(const std::string& host, long port, const database_name& database, const user_id& user,
              const password& pwd) override;
    // Opens a new connection to the stored host and port and runs the
    // handshake. A refused step raises and leaves the connection open with
    // what the earlier steps stored.
    void connect() override;
    void connect(const std::string& host, long port, const database_name& database, const user_id& user,
                 const password& pwd) override;
    // A new socket to the stored host and port, logged in as the session
    // again, which then goes on with its client record and cached objects;
    // when the server no longer knows the session (it restarted, or the
    // session expired), a new session with the whole handshake, as connect()
    // makes it. Raises exception_connection_lost when the server refuses
    // the login (the password changed), and what connect() raises.
    void reopen() override;
    // Both streams exist and neither failed.
    bool is_connected() const override;
    void cancel_operation() override;
    // Shuts the main connection down under the exchange that waits on it
    // (connect() and its handshake included), and a second connection
    // under way; safe on any thread. That exchange, and every later one
    // until connect(), raises exception_request_interrupted.
    void abort_exchange() noexcept override;
    void request_serializers(std::vector<srl_id>&& ids) override;

    void change_user_pwd(const password& current, const password& next) override;
    void create_database(const database_name& name, const std::vector<group_id>& groups,
                         const std::string& description, const std::string& file_path) override;
    void drop_database(const database_name& name) override;
    ref<DBSession> session() const override { return _session; }
    void user_groups(const user_id& user, const std::vector<group_id>& add,
                     const std::vector<group_id>& remove) override;
    void create_user(const user_id& user, const password& pwd, const std::vector<group_id>& groups,
                     const std::string& description) override;
    void create_group(const group_id& group, const std::string& description) override;
    void stop_server() override;

    Queue::QueueStatus queue_open(ref<Queue>& queue, const queue_id& id) override;
    Queue::QueueStatus queue_close(const ref<Queue>& queue) override;
    Queue::QueueStatus queue_pop(obj_ref& object, const ref<Queue>& queue) override;
    Queue::QueueStatus queue_peek(obj_ref& object, const ref<Queue>& queue) override;
    Queue::QueueStatus queue_push(const ref<Queue>& queue, obj_info_iterator queued_first,
                                  obj_info_iterator queued_last, obj_info_iterator commit_first,
                                  obj_info_iterator commit_last) override;

    void get_desc(std::vector<ClassDescVersions>& out) override;
    trel::indices* indices(const std::string& filter) override;
    void rebuild_all_indices() override;
    // The server's version text from the last peer-details exchange.
    std::string server_version() override { return _server_details.version(); }

    void set_db_property(db_property_key key, std::unique_ptr<db_property> value) override;
    void set_server_property(db_property_key key, std::unique_ptr<db_property> value) override;
    std::unique_ptr<db_property> get_db_property(db_property_key key) override;
    std::unique_ptr<db_property> get_server_property(db_property_key key) override;

    // Ends the reading of one object on the client's serializer, which the
    // binary format does not offer: raises the text "not yet implemented"
    // and leaves the connection and the session as they were.
    [[noreturn]] void internalize_end(obj_ref& ref);

    // What the server reported in the last peer-details exchange.
    const PeerDetails& server_details() const { return _server_details; }
    // The client record the handshake obtained; the null id after close().
    ref<DBClient> client_record() const { return _client; }

private:
    // One exchange on the main connection: put, then get.
    std::unique_ptr<ResponseSessionBase> exchange(const Cmd& request);
    // The first exchange of a connect: a failure below the server's
    // answers there means no trel server listens at the address.
    std::unique_ptr<ResponseSessionBase> first_exchange(const Cmd& request);
    // Sends the request's library and trailing data. When the connection
    // turns out closed before anything went out, reopens it and sends once
    // more.
    void put(const Cmd& request);
    // On a connection just reopened for the session: logs in as it again.
    void log_in_again();
    // Reads one reply and raises the exception a failure reply carries.
    // With trailing, also reads the reply's trailing data; with quiet, logs
    // nothing. With bare_success, a plain success reply may be taken without
    // being made: then null comes back and *bare_success is true.
    std::unique_ptr<ResponseSessionBase> get(bool trailing = true, bool quiet = false, bool* bare_success = nullptr);
    // The reply to a request that sent data after itself (a commit, a queue
    // push). A refusal made before the server read that data (a right the
    // session lacks now, a dropped database) ends the connection on the
    // server's side: it is closed here too, so that the next request goes
    // out on a new one rather than into the closing one.
    std::unique_ptr<ResponseSessionBase> get_after_trailing_data(bool* bare_success = nullptr);
    // Runs read, which reads a reply's trailing data; a failure closes the
    // connection.
    void read_trailing(const std::function<void()>& read, bool quiet);
    // Closes the connection after an exchange that left it out of step.
    void drop_connection() noexcept;
    // Closes the connection and forgets the session and the client record;
    // why: what requests are told until a new connect.
    void forget_session(std::string why) noexcept;
    // The steps of connect(); arm limits the waits of each to what is left
    // of the connect's time.
    void handshake(const std::function<void()>& arm);
    // reopen() found the session forgotten by the server: connects anew.
    void reconnect_after_forgotten();
    // Whether a failure on the main connection means that it is gone (the
    // stream ended or failed, the socket failed, the exchange was aborted);
    // asked before the connection is dropped.
    bool connection_broken(const std::exception& e) const;
    // Inside a handler: raises exception_request_interrupted after an abort,
    // else exception_connection_lost; before the first session the failure
    // itself.
    [[noreturn]] void raise_lost();
    // The server answered that it does not know the session: the connection
    // and the session are dropped and exception_connection_lost raised.
    [[noreturn]] void session_forgotten(const std::exception& e, bool quiet);
    // Raises exception_request_refused when the reply is a failure; the
    // connection is closed first when the request sent trailing data (the
    // server may have left it unread).
    void check_refused(const ResponseSessionBase& reply, const Cmd& request);
    // A reply of the class R, or exception_unexpected_reply (closing the
    // connection when the reply left data behind); refusals first.
    template <class R>
    R& expect(ResponseSessionBase& reply, const Cmd& request);
    // The object batch of a select or fetch into the target.
    std::uint64_t take_batch(ResponseSessionBase& reply, const Cmd& request, const obj_ref& target);
    // Count or erase: the reply's count.
    std::uint64_t take_count(const Cmd& request);
    // After a select or fetch: whether results are left to fetch, and on
    // which connection the server keeps them.
    // before: the results left before the batch; size: the batch's.
    void note_selection(std::uint64_t before, std::uint64_t size);
    // Before a fetch: raises exception_selection_ended when the connection
    // that holds the selection's results is gone.
    void check_selection_kept(std::uint64_t unfetched);
    // Sends the commit, sets the commit figures, reads the reply.
    void send_commit(const CmdUpdateObjects& request);
    // A commit the server took registered the serializers it carried: the
    // next commits leave them out.
    void server_took_serializers(const CmdUpdateObjects& request);
    // Records on the server, before a commit, the class of each record
    // that this connection has not recorded yet, as define() does.
    void define_classes_of(const CmdUpdateObjects& request);
    // One class version under its serializer; remembered once answered.
    void define_one(const srl_bin_node_class* serializer, const CmdDefineClass& request);
    // The object of a request reply.
    obj_ref take_object(ResponseSessionBase& reply, const Cmd& request, bool with_message);
    // Sends the request on a second connection and reads its reply there.
    void side_exchange(Cmd& request);
    void set_session(const ref<DBSession>& session);
    // Every figure and the last message.
    void reset_figures();
    // All but the query's figures, which answer for the last selection or
    // count until the next: a commit or a read between two pages leaves the
    // paging as it was.
    void reset_transfer_figures();

    ClientObjectModel& _model;
    std::string _host;
    long _port = 0;
    database_name _database;
    user_id _user;
    password _password;
    // Guards _password against the second connections, which may log in
    // on another thread while a password change takes effect.
    mutable std::mutex _password_mutex;
    PeerDetails _server_details;
    // The class versions (serializer ids) this connection has recorded on
    // the server, with define() or before a commit.
    std::set<srl_id> _defined;
    // Over the process-wide registry, whose serializers every reply reader
    // and commit shares.
    srl_bin _srl;
    // Commits, fetches and their replies, without the serializer.
    flat_messages _flat{_srl.srl_reg()};
    client_connection _connection;
    ref<DBSession> _session;
    // The session's id for the second connections, which may run on another
    // thread and must not touch the model's references.
    std::atomic<std::uint64_t> _session_id{0};
    // Set by abort_exchange, cleared by connect().
    std::atomic<bool> _aborted{false};
    // A session is logged in and connected to the database: set when a
    // connect completes, cleared by close(), a failed connect and a session
    // the server ended or forgot. Read by cancel_operation on other threads.
    std::atomic<bool> _ready{false};
    // Set while connect() runs: its requests go out before the session is
    // ready.
    bool _connecting = false;
    // What a request is told while no session is ready.
    std::string _not_ready = "not connected yet: call connect()";
    std::chrono::milliseconds _connect_timeout{default_connect_timeout};
    // The socket of a second connection while it is open, for
    // abort_exchange; -1 otherwise.
    std::atomic<int> _side_socket{-1};
    ref<DBClient> _client;

    // A selection has results left on the server, kept for the connection
    // made as the selection_socket-th socket; they go with it.
    bool _selection_open = false;
    std::uint64_t _selection_socket = 0;

    std::uint64_t _last_query_size = 0;
    std::uint64_t _last_query_unfetched = 0;
    std::uint64_t _last_query_erased = 0;
    std::uint64_t _last_commit_count = 0;
    std::uint64_t _last_commit_size = 0;
    std::uint64_t _last_get_count = 0;
    std::uint64_t _last_get_size = 0;
    std::string _last_message;
    // Why the server ended the session, once it did: every later request
    // says so, until connect() makes a new one.
    std::string _ended;
};

} // namespace trel
