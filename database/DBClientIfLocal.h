#pragma once
// The client interface of a client that lives inside the server (a
// database's own client, the server's catalogue client). It carries out a
// request as the network client and the server's command loop would, through
// memory: the request's trailing data is written to a memory stream, the
// request runs its server side (enter, post_recv_local, execute) on the
// caller's thread in its in-process session, its reply is written (with the
// stored records behind it, copied while the request still holds its
// snapshot), the request leaves the store, and the reply is read back into
// the client's model.
//
// A failure reaches the caller as an exception: one a request raises passes
// unchanged; a failure reply raises the exception it carries, and a plain
// refusal (or a reply the operation does not expect) raises
// exception_local_request_refused. The single-object requests answer a plain
// refusal with the null reference instead, as the interface says.
//
// Of the 63 operations twelve are carried out (the three requests, the four
// commits, update_lists, name_map, change_user_pwd, create_database,
// drop_database) and session() answers; the others have fixed answers. The
// interface keeps no connection: it is always connected, close and reopen
// do nothing and no request is sent again. One thread at a time, like the
// model that owns it.

#include <memory>
#include <string>
#include <vector>

#include "client/ClientIf.h"
#include "client/types/PeerDetails.h"
#include "error/exception.h"
#include "database/CommandObjectModel.h"
#include "database/DBConnectionIf.h"
#include "server/types/DBSession.h"

namespace trel {

class ClientObjectModel;
class Cmd;
class Response;

// An in-process request answered with a plain refusal, or with a reply the
// operation does not expect. what(): "Request refused: " and the request's
// class id.
class exception_local_request_refused final : public exception {
public:
    explicit exception_local_request_refused(const std::string& request);
    ~exception_local_request_refused() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

class DBClientIfLocal : public ClientIf {
public:
    // The connection a request's execute receives: the local session, and
    // the server the session was bound with (std::bad_cast for a database's
    // own session, which has none).
    class ConIf : public DBConnectionIf {
    public:
        explicit ConIf(DBSession& session) : _session(&session) {}
        DBSession* session() const override { return _session; }
        DatabaseServer& server() const override;

    private:
        DBSession* _session;
    };

    // model owns the interface; session outlives both.
    DBClientIfLocal(ClientObjectModel& model, DBSession& session);
    ~DBClientIfLocal() override;
    DBClientIfLocal(const DBClientIfLocal&) = delete;
    DBClientIfLocal& operator=(const DBClientIfLocal&) = delete;

    // The object-status exchange; a failure is logged ("Catch when updating
    // object lists: ") and every object of the model unreported.
    void update_lists() override;
    obj_ref request(const obj_id& id) override;
    obj_ref request(const object_name& name) override;
    // Asks for each listed object once; nothing is sent for an empty list
    // (null result).
    obj_ref request(const_obj_info_iterator first, const_obj_info_iterator last) override;
    // The single, list and run-time-instance commits bring the lists up to
    // date afterwards; the range commit (the model's) does not.
    void commit(const obj_info* info) override;
    void commit(obj_info_iterator first, obj_info_iterator last) override;
    void commit(const std::vector<const obj_info*>& infos) override;
    void commit(const std::vector<internalized_instance>& instances) override;

    // Queries are not carried out in process: 0. The expression handed in
    // is deleted.
    std::uint64_t execute(ValueExpression* expression) override;
    std::uint64_t select(const obj_ref& target, SetExpression* expression, fetch_options options) override;
    std::uint64_t fetch(const obj_ref& target, fetch_options options) override;
    std::uint64_t erase(SetExpression* expression) override;

    std::uint64_t last_query_size() const override { return 0; }
    bool last_query_has_more() const override { return false; }
    std::uint64_t last_query_unfetched() const override { return 0; }
    std::uint64_t last_commit_count() const override { return 0; }
    std::uint64_t last_commit_size() const override { return 0; }
    std::uint64_t last_get_count() const override { return 0; }
    std::uint64_t last_get_size() const override { return 0; }
    std::string last_message() const override { return {}; }

    void close() override {}
    user_id userid() const override;
    std::string host() const override { return {}; }
    long port() const override { return 0; }
    database_name modelid() const override;

    void name_map(const object_name& name, const obj_id& id) override;

    void define(const cls_class_base&) override {}
    void define(const type_desc_class&, const type_desc_set&) override {}
    void create_index(const cls_id&, const field_name&, const index_type&, const option_set&) override {}
    void delete_index(const cls_id&, const field_name&) override {}
    void delete_index(const std::string&) override {}
    void rebuild_index(const cls_id&, const field_name&) override {}
    void rebuild_index(const std::string&) override {}
    void modify_index(const cls_id&, const field_name&, const option_set&) override {}
    void modify_index(const std::string&, const option_set&) override {}

    void init(const std::string&, long, const database_name&, const user_id&, const password&) override {}
    void connect() override {}
    void connect(const std::string&, long, const database_name&, const user_id&, const password&) override {}
    void reopen() override {}
    bool is_connected() const override { return true; }
    void cancel_operation() override {}
    void request_serializers(std::vector<srl_id>&&) override {}

    void change_user_pwd(const password& current, const password& next) override;
    void create_database(const database_name& name, const std::vector<group_id>& groups,
                         const std::string& description, const std::string& file_path) override;
    void drop_database(const database_name& name) override;
    ref<DBSession> session() const override { return _session_ref; }
    void user_groups(const user_id&, const std::vector<group_id>&, const std::vector<group_id>&) override {}
    void create_user(const user_id&, const password&, const std::vector<group_id>&, const std::string&) override {}
    void create_group(const group_id&, const std::string&) override {}
    void stop_server() override {}

    // Queues are not reached in process: the failed status, nothing touched.
    Queue::QueueStatus queue_open(ref<Queue>& queue, const queue_id& id) override;
    Queue::QueueStatus queue_close(const ref<Queue>& queue) override;
    Queue::QueueStatus queue_pop(obj_ref& object, const ref<Queue>& queue) override;
    Queue::QueueStatus queue_peek(obj_ref& object, const ref<Queue>& queue) override;
    Queue::QueueStatus queue_push(const ref<Queue>& queue, obj_info_iterator queued_first,
                                  obj_info_iterator queued_last, obj_info_iterator commit_first,
                                  obj_info_iterator commit_last) override;

    void get_desc(std::vector<ClassDescVersions>&) override {}
    trel::indices* indices(const std::string&) override { return nullptr; }
    void rebuild_all_indices() override {}
    std::string server_version() override { return {}; }
    void set_db_property(db_property_key key, std::unique_ptr<db_property> value) override;
    void set_server_property(db_property_key key, std::unique_ptr<db_property> value) override;
    std::unique_ptr<db_property> get_db_property(db_property_key key) override;
    std::unique_ptr<db_property> get_server_property(db_property_key key) override;

    // The in-process turn of one request: its reply as the client reads it
    // (post_recv done), of class R. A carried exception is raised; a plain
    // refusal, no reply, or a reply of another class raises
    // exception_local_request_refused.
    template <class R>
    std::unique_ptr<R> execute(Cmd& request)
    {
        return expect<R>(run(request), request);
    }

private:
    // The turn; returns the reply, which is a success of the expected kind
    // read back, or a plain refusal (ResponseFailed) left for the caller.
    std::unique_ptr<Response> run(Cmd& request);
    template <class R>
    std::unique_ptr<R> expect(std::unique_ptr<Response> reply, const Cmd& request);
    [[noreturn]] static void refused(const Cmd& request);
    // A request for one object: the null reference on a plain refusal.
    obj_ref request_one(Cmd& request);

    PeerDetails _details;
    ClientObjectModel& _client_model;
    CommandObjectModel _cmd_model;
    DBSession* _local_session;
    ref<DBSession> _session_ref;
    ConIf _conif;
};

template <class R>
std::unique_ptr<R> DBClientIfLocal::expect(std::unique_ptr<Response> reply, const Cmd& request)
{
    auto* typed = dynamic_cast<R*>(reply.get());
    if (!typed)
        refused(request);
    reply.release();
    return std::unique_ptr<R>(typed);
}

} // namespace trel
