#pragma once
// The client side's object model: the cache through which an application's
// persistent objects travel between its memory and a database.
//
// Every object the client reads, creates, changes or commits is recorded in
// the model's own object list, one record per object id, with a
// ClientObjectInfo holding its change flag and versions. A commit sends
// exactly the new and changed objects reachable from what it is given;
// reading decides per record, by the conflict mode, whether the server's
// copy replaces the cached object, becomes an object of its own, or is
// ignored. The model owns the client interface that carries its requests.
//
// The model takes no locks and serves one thread at a time. The application
// owns its objects; the model destroys them only in ref_free and free_all.
// References bound to the model must not outlive it: the objects that hold
// them go first (or with free_all).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/ClientIf.h"
#include "client/ClientObjectInfo.h"
#include "protocol/objects/CmdObjectStatus.h"
#include "protocol/objects/ResponseObjectStatus.h"
#include "rfx/containers/block_pool.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/obj_version.h"
#include "rfx/objects/object_list.h"
#include "rfx/objects/object_model.h"
#include "rfx/objects/visited_set.h"
#include "rfx/containers/open_table.h"
#include "srl/object_meta.h"

namespace trel {

class db_stats;
class trel_version;
class server_logs;
class indices;

class ClientObjectModel : public object_model {
public:
    using found_set = std::unordered_set<obj_ref, obj_ref::hash_t>;
    // The rule that widens a commit: fills the found set from the starting
    // objects (which it may consume).
    using find_references_function =
        std::function<void(object_model&, object_list&, found_set&, std::vector<obj_ref>&&)>;
    // Makes the client interface of a model; called once, by the constructor.
    using client_if_factory = std::function<std::unique_ptr<ClientIf>(ClientObjectModel&)>;

    // How a record read from the server is merged with a cached object.
    static constexpr int conflict_default = 0;
    static constexpr int conflict_revert = 1;
    static constexpr int conflict_keep_duplicate = 2;

    // An object read during the current request, with the id it was read as.
    struct int_obj {
        obj_ref ref;
        obj_id id;
        bool operator==(const int_obj& o) const { return ref == o.ref && id == o.id; }
        struct hash_t {
            std::size_t operator()(const int_obj& o) const
            {
                return obj_ref::hash_t{}(o.ref) ^ (obj_id::hash_t{}(o.id) << 1);
            }
        };
    };

    // The objects the model tracks; the second count is not filled.
    struct client_statistics {
        std::uint64_t objects = 0;
        std::uint64_t other = 0;
    };

    // A model over a TCP client, not connected yet, in the default conflict
    // mode. The first model of a process registers the serializers of every
    // wire class.
    ClientObjectModel();
    // A model over the server's in-process client, bound to the session, in
    // the revert mode. Defined by the server, which alone has that client.
    explicit ClientObjectModel(DBSession& session);
    // A model over the client interface that make builds for it, in the given
    // conflict mode.
    ClientObjectModel(const client_if_factory& make, int conflict_mode);
    ~ClientObjectModel() override;
    ClientObjectModel(const ClientObjectModel&) = delete;
    ClientObjectModel& operator=(const ClientObjectModel&) = delete;

    // Registers the serializers of every class that crosses the wire, once
    // per process.
    static void static_init();

    // Per-object records.

    // The record's state, made (pending) on first sight; null when the record
    // carries data of another kind.
    ClientObjectInfo* get_data(obj_info* info);
    // The state of the object recorded under the id, or null; makes nothing
    // for an unknown id.
    ClientObjectInfo* get_data(const obj_id& id);
    void unreport();
    void clear_state();
    const std::vector<obj_id>& contention() const { return _contention; }
    const std::vector<std::pair<obj_id, obj_id>>& duplicates() const { return _duplicates; }
    // Destroys every recorded object and forgets them.
    void free_all();
    // Makes room for n more records at once before a batch of n is read.
    void expect_records(std::size_t n);
    // Holds the object list's lock while a batch is read (object_list::hold).
    std::unique_lock<list_mutex> hold_objects() const { return _objects.hold(); }
    std::unique_ptr<client_statistics> client_stats() const;
    // The number of objects the model tracks.
    std::size_t size() const { return _object_infos.size(); }

    int conflict_mode() const { return _conflict_mode; }
    void conflict_mode(int mode) { _conflict_mode = mode; }
    bool log_object_ids() const { return _log_object_ids; }
    void log_object_ids(bool on) { _log_object_ids = on; }
    using object_model::throw_on_undefined;
    void throw_on_undefined(bool on) { _throw_on_undefined = on; }
    void set_find_references(find_references_function f) { _find_references = std::move(f); }
    ClientIf& client_if() { return *_client_if; }
    const ClientIf& client_if() const { return *_client_if; }

    // Writing.

    // The header of an object being sent: its id and client version. The
    // object counts as sent only once the server accepted the commit.
    const object_meta* do_externalize(const obj_ref& object) override;
    void externalize_ref(const ref_base& r, const obj_ref& object) override;
    void externalized_ref(const ref_base& r, const obj_ref& object) override;
    // Kept for the object until the commit is accepted.
    void record_prepared(const obj_ref& object, const record_digest& digest) override;
    const object_meta* do_externalize_listed(const obj_info& info) override;
    void record_prepared_listed(const obj_info& info, const record_digest& digest) override;

    // Reading.

    void internalize_begin() override;
    bool wants_body_digests() const override { return true; }
    bool do_internalize(obj_id id, obj_version version, obj_ref& target, const srl_bin_node_class* srl) override;
    void made(const obj_ref& object) override;
    void internalized(const obj_ref& object, const object_meta& meta) override;
    void internalize_ref(const ref_base& r, const cls_base& cls, const obj_id& id) override;
    void internalized_ref(const ref_base& r, const cls_base& cls, const obj_id& id) override;
    void resolve_ptrs() override;
    bool post_intl(void* object) override;
    void reset() override;
    void serializer_not_found(const srl_id& id) override;

    // Objects and ids.

    obj_ref find(const obj_id& id) override;
    void find_all(const obj_id* ids, std::size_t n, obj_ref* out) override;
    void updated(obj_info* info) override;
    void commit(obj_info* info) override;
    obj_ref request(obj_ref& target, const obj_id& id) override;
    obj_id objectid(const obj_ref& r) override;
    obj_info* objectinfo(const obj_ref& r) override;
    obj_info* objectinfo(obj_id id) override;
    void setid(const obj_ref& r, obj_id id) override;
    void move_object(const obj_id& id, const obj_ref& r) override;
    void move_object(void* from, void* to) override;
    void ref_list(const obj_id& id, ref_base* r) override;
    void ref_delist(const obj_id& id, ref_base* r) override;
    void ref_update(const obj_id& id, const obj_ref& r) override;
    void ref_free(const obj_id& id, const obj_ref& r) override;
    void remove(model_data* data) override;
    void rmobj(const obj_ref& r) override;
    void rmobj_r(const obj_ref& r, int flags) override;
    bool throw_on_undefined() const override { return _throw_on_undefined; }
    // A new record under a newly generated id.
    obj_info* mkid(const obj_ref& r);

    // Committing.

    // What commit_all would send, without sending anything; objects the rule
    // meets for the first time stay recorded and pending.
    void updated_objects(std::set<obj_ref>& out);
    void commit_all();
    void commit(const std::vector<obj_info*>& infos);
    void commit(const std::vector<internalized_instance>& instances);
    // Commits the object, then binds the name to it.
    void commit(obj_info* info, const object_name& name);
    // The body of the commits: widens the objects by the find-references
    // rule and sends the pending ones, and each given object whose record
    // differs from the one last read or accepted, marked or not.
    void commit_p(std::vector<obj_ref>& objects);
    // The default rule: every starting object, and every object reachable
    // from one that is new to the model (recorded here, pending) or pending.
    void shallow_references(found_set& found, std::vector<obj_ref>& work);
    Queue::QueueStatus queue_push(const ref<Queue>& queue, obj_info* info);
    Queue::QueueStatus queue_push(const ref<Queue>& queue, std::vector<obj_info*> infos);

    // Reading.

    obj_ref request(obj_info* info);
    obj_ref request(obj_ref& target, const object_name& name);
    void update(const obj_id& id);
    // Reloads every cached object the server reports as changed, and those a
    // refused commit left behind the server.
    void update_all();
    // Reloads every cached object the server holds and lets the server's
    // copy win; the conflict mode is the same afterwards.
    void revert_all();

    // The object-status exchange, one entry per tracked object: what the
    // client sends (each record then counts as reported) and what the server
    // answers (ids the model does not track are passed over).
    using status_sink = std::function<void(const obj_id& id, obj_version client, obj_version download)>;
    void client_status(const status_sink& out);
    void server_status(const obj_id& id, obj_version server_version);
    // The same as the entries of the request and the reply.
    std::vector<CmdObjectStatus::ClientInfo> client_status();
    void server_status(const std::vector<ResponseObjectStatus::ServerInfo>& status);

    // Writes one object-id line to standard output when the switch is on.
    void log_object_ids(const std::string& message, const std::string& id_text, const std::string& class_text,
                        const void* address, const srl_bin_node_class* srl) const;

    // Forwarded to the client interface.

    bool isconnected() const { return _client_if->is_connected(); }
    void connect(const std::string& host, std::int64_t port, const database_name& database, const user_id& user,
                 const password& pwd);
    void reconnect() { _client_if->connect(); }
    void reopen() { _client_if->reopen(); }
    void close() { _client_if->close(); }
    user_id userid() const;
    std::string host() const { return _client_if->host(); }
    long port() const { return _client_if->port(); }
    database_name modelid() const;
    std::string last_message() const { return _client_if->last_message(); }
    void cancel_operation() { _client_if->cancel_operation(); }
    void abort_exchange() noexcept { _client_if->abort_exchange(); }
    void refresh_object_status() { _client_if->update_lists(); }
    std::uint64_t execute(ValueExpression* expression) { return _client_if->execute(expression); }
    std::uint64_t select(const obj_ref& target, SetExpression* expression, fetch_options options);
    std::uint64_t fetch(const obj_ref& target, fetch_options options);
    std::uint64_t erase(SetExpression* expression) { return _client_if->erase(expression); }
    std::uint64_t last_query_size() const { return _client_if->last_query_size(); }
    bool last_query_has_more() const { return _client_if->last_query_has_more(); }
    std::uint64_t last_query_unfetched() const { return _client_if->last_query_unfetched(); }
    std::uint64_t last_query_erased() const { return _client_if->last_query_erased(); }
    std::uint64_t last_commit_count() const { return _client_if->last_commit_count(); }
    std::uint64_t last_commit_size() const { return _client_if->last_commit_size(); }
    std::uint64_t last_get_count() const { return _client_if->last_get_count(); }
    std::uint64_t last_get_size() const { return _client_if->last_get_size(); }
    void define(const cls_class_base& cls) { _client_if->define(cls); }
    void define(const type_desc_class& cls, const type_desc_set& types) { _client_if->define(cls, types); }
    void get_desc(std::vector<ClassDescVersions>& out) { _client_if->get_desc(out); }
    void create_index(const cls_id& cls, const field_name& field, const index_type& type, const option_set& options)
    {
        _client_if->create_index(cls, field, type, options);
    }
    void delete_index(const cls_id& cls, const field_name& field) { _client_if->delete_index(cls, field); }
    void delete_index(const std::string& pattern) { _client_if->delete_index(pattern); }
    void rebuild_index(const cls_id& cls, const field_name& field) { _client_if->rebuild_index(cls, field); }
    void rebuild_index(const std::string& pattern) { _client_if->rebuild_index(pattern); }
    void modify_index(const cls_id& cls, const field_name& field, const option_set& options)
    {
        _client_if->modify_index(cls, field, options);
    }
    void modify_index(const std::string& pattern, const option_set& options)
    {
        _client_if->modify_index(pattern, options);
    }
    void rebuild_all_indices() { _client_if->rebuild_all_indices(); }
    void change_user_pwd(const password& current, const password& next)
    {
        _client_if->change_user_pwd(current, next);
    }
    void create_database(const database_name& name, const std::vector<group_id>& groups,
                         const std::string& description, const std::string& file_path)
    {
        _client_if->create_database(name, groups, description, file_path);
    }
    void drop_database(const database_name& name) { _client_if->drop_database(name); }
    void user_groups(const user_id& user, const std::vector<group_id>& add, const std::vector<group_id>& remove)
    {
        _client_if->user_groups(user, add, remove);
    }
    void create_user(const user_id& user, const password& pwd, const std::vector<group_id>& groups,
                     const std::string& description)
    {
        _client_if->create_user(user, pwd, groups, description);
    }
    void create_group(const group_id& group, const std::string& description)
    {
        _client_if->create_group(group, description);
    }
    void stop_server() { _client_if->stop_server(); }
    Queue::QueueStatus queue_open(ref<Queue>& queue, const queue_id& id) { return _client_if->queue_open(queue, id); }
    Queue::QueueStatus queue_close(const ref<Queue>& queue) { return _client_if->queue_close(queue); }
    Queue::QueueStatus queue_pop(obj_ref& object, const ref<Queue>& queue)
    {
        return _client_if->queue_pop(object, queue);
    }
    Queue::QueueStatus queue_peek(obj_ref& object, const ref<Queue>& queue)
    {
        return _client_if->queue_peek(object, queue);
    }

    // The indices whose class, field name or field type the filter matches as
    // a whole. The model owns the listing until the next one or its end.
    trel::indices* indices(const std::string& filter);

    // Properties: the answer of the expected class, else null.
    std::unique_ptr<trel::db_stats> db_stats();
    std::unique_ptr<trel::trel_version> server_version();
    std::unique_ptr<trel::server_logs> server_logs();
    void server_logs(std::unique_ptr<trel::server_logs> logs);

private:
    // The walk of the default find-references rule from one starting object;
    // its work lists, kept from one commit to the next.
    std::vector<obj_ref> _walk_stack;
    std::vector<obj_ref> _walk_direct;
    // A commit's list of named objects, found set and records to send, kept
    // with their room from one commit to the next.
    std::vector<obj_ref> _commit_named;
    found_set _commit_found;
    std::vector<obj_info*> _commit_infos;
    void walk_from(const obj_ref& start, found_set& found, visited_set& visited,
                   std::vector<obj_ref>& stack, std::vector<obj_ref>& direct);
    // Runs send, which writes records through do_externalize: the records
    // written count as sent once it returns. When it raises, they stay as
    // they were (pending, with their versions), except after a refusal as a
    // concurrent update: then the ones the server holds are behind it.
    void send_confirmed(const std::function<void()>& send);
    // Whether the object's record as it would be written now may differ
    // from the one last read from or accepted by the server.
    bool changed_since_stored(const obj_info& info, const ClientObjectInfo& d);
    // do_externalize of a record of the list (or null).
    const object_meta* externalize_listed(obj_info* info);
    // Whether the record is one of this model's list.
    bool of_own_list(const obj_info& info) const;

    // The states the model keeps, in the order made (the last one takes the
    // place of one that goes): a set of pointers cost a node per object read.
    std::vector<ClientObjectInfo*, large_allocator<ClientObjectInfo*>> _object_infos;
    // Where they live.
    block_pool<ClientObjectInfo> _info_pool;
    std::unique_ptr<ClientIf> _client_if;
    // The addresses handled after the current read (a set: the values are
    // unused), in an open table: a read enters one per object.
    open_table<const void*, bool, address_hash> _post_internalized{nullptr};
    int _conflict_mode;
    std::vector<obj_id> _contention;
    std::vector<std::pair<obj_id, obj_id>> _duplicates;
    find_references_function _find_references;
    std::unique_ptr<trel::indices> _last_indices;
    // In the order read (an object read twice is resolved twice, which
    // changes nothing).
    std::vector<int_obj> _internalized;
    std::map<std::string, obj_info*> _names;
    object_list _objects;
    bool _log_object_ids = false;
    bool _throw_on_undefined = false;

    // The header do_externalize hands out.
    object_meta _meta;
    // The records written since the current send began: the version each
    // was written under, its client version then, and the digest of its
    // body.
    struct sent_record {
        obj_version version;
        obj_version marked;
        record_digest digest;
    };
    // In an open table: a node per committed object cost an allocation.
    open_table<ClientObjectInfo*, sent_record, address_hash> _sent{nullptr};
    // Server copies being read beside a changed cached object: the stored id
    // and the id the copy is recorded under.
    std::unordered_map<obj_id, obj_id, obj_id::hash_t> _duplicate_ids;

    static inline std::atomic<bool> _init{false};
};

} // namespace trel
