#pragma once
// The client interface: everything a client object model asks of a server.
// The TCP client implements it for applications and the shell, the
// in-process client for the server's own models; tests use a fake.
//
// The model that makes an implementation owns it and deletes it through this
// interface, hence the virtual destructor (declared after the operations, so
// the operations keep their places in the table).
//
// Unless an operation says otherwise, a failure reply of the server is raised
// in the caller as the exception it carries (or a generic server exception),
// and objects that arrive with a reply are read into the model through its
// reading hooks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Queue.h"
#include "catalogue/name_types.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/objects/ref.h"
#include "srl/srl_id.h"

namespace trel {

struct obj_info;
class DBSession;
class cls_class_base;
class type_desc_class;
class type_desc_set;
class ClassDescVersions;
class internalized_instance;
class field_name;

class object_name;
class fetch_options;
class option_set;
class database_name;
class user_id;
class password;
class group_id;
class queue_id;
class db_property_key;
class db_property;
class ValueExpression;
class SetExpression;
class index_type;
class indices;

class ClientIf {
public:
    using obj_info_iterator = std::vector<obj_info*>::const_iterator;
    using const_obj_info_iterator = std::vector<const obj_info*>::const_iterator;

    // Refreshes the server's peer details, then sends the versions of every
    // cached object and hands the server's versions to the model. A failed
    // status exchange is logged and unreported, never raised.
    virtual void update_lists() = 0;

    // Reads objects from the server into the model: by id, by name, or the
    // listed objects (sent sorted by id, each once). The result is the
    // requested object (the smallest id of a list) as the model holds it;
    // a plain refusal gives the null reference.
    virtual obj_ref request(const obj_id& id) = 0;
    virtual obj_ref request(const object_name& name) = 0;
    virtual obj_ref request(const_obj_info_iterator first, const_obj_info_iterator last) = 0;

    // Sends the records of the given objects as one commit, each object once,
    // in ascending id order; each record is written through the model's
    // do_externalize. Returns once the server accepted the commit.
    virtual void commit(const obj_info* info) = 0;
    virtual void commit(obj_info_iterator first, obj_info_iterator last) = 0;
    virtual void commit(const std::vector<const obj_info*>& infos) = 0;
    virtual void commit(const std::vector<internalized_instance>& instances) = 0;

    // Queries: a count, a selection into the target container, the next
    // batch of the last selection, an erase. The expression goes with the
    // request, which deletes it.
    virtual std::uint64_t execute(ValueExpression* expression) = 0;
    virtual std::uint64_t select(const obj_ref& target, SetExpression* expression, fetch_options options) = 0;
    virtual std::uint64_t fetch(const obj_ref& target, fetch_options options) = 0;
    virtual std::uint64_t erase(SetExpression* expression) = 0;

    // Figures of the last operation.
    virtual std::uint64_t last_query_size() const = 0;
    virtual bool last_query_has_more() const = 0;
    virtual std::uint64_t last_query_unfetched() const = 0;
    // Results of the selection that the last select or fetch passed over
    // because they were erased since the selection was made.
    virtual std::uint64_t last_query_erased() const { return 0; }
    virtual std::uint64_t last_commit_count() const = 0;
    virtual std::uint64_t last_commit_size() const = 0;
    virtual std::uint64_t last_get_count() const = 0;
    virtual std::uint64_t last_get_size() const = 0;
    virtual std::string last_message() const = 0;

    virtual void close() = 0;
    virtual user_id userid() const = 0;
    virtual std::string host() const = 0;
    virtual long port() const = 0;
    virtual database_name modelid() const = 0;

    // Binds the name to the object on the server.
    virtual void name_map(const object_name& name, const obj_id& id) = 0;

    virtual void define(const cls_class_base& cls) = 0;
    virtual void define(const type_desc_class& cls, const type_desc_set& types) = 0;

    // Field indices: by class and field, or by a pattern over field names and
    // types. The index kind is taken by reference, so that the interface does
    // not need the index descriptions to be declared.
    virtual void create_index(const cls_id& cls, const field_name& field, const index_type& type,
                              const option_set& options) = 0;
    virtual void delete_index(const cls_id& cls, const field_name& field) = 0;
    virtual void delete_index(const std::string& pattern) = 0;
    virtual void rebuild_index(const cls_id& cls, const field_name& field) = 0;
    virtual void rebuild_index(const std::string& pattern) = 0;
    virtual void modify_index(const cls_id& cls, const field_name& field, const option_set& options) = 0;
    virtual void modify_index(const std::string& pattern, const option_set& options) = 0;

    // Connection.
    virtual void init(const std::string& host, long port, const database_name& database, const user_id& user,
                      const password& pwd) = 0;
    virtual void connect() = 0;
    virtual void connect(const std::string& host, long port, const database_name& database, const user_id& user,
                         const password& pwd) = 0;
    virtual void reopen() = 0;
    virtual bool is_connected() const = 0;
    // Asks the server to interrupt the request the session is running.
    virtual void cancel_operation() = 0;
    // Ends the exchange under way at once, from another thread, when the
    // caller cannot wait for the server any longer: the connection is closed
    // under it. An interface without a connection of its own does nothing.
    virtual void abort_exchange() noexcept {}
    // Fetches the serializers with those ids; the answer registers them.
    virtual void request_serializers(std::vector<srl_id>&& ids) = 0;

    // Administration.
    virtual void change_user_pwd(const password& current, const password& next) = 0;
    virtual void create_database(const database_name& name, const std::vector<group_id>& groups,
                                 const std::string& description, const std::string& file_path) = 0;
    virtual void drop_database(const database_name& name) = 0;
    virtual ref<DBSession> session() const = 0;
    virtual void user_groups(const user_id& user, const std::vector<group_id>& add,
                             const std::vector<group_id>& remove) = 0;
    virtual void create_user(const user_id& user, const password& pwd, const std::vector<group_id>& groups,
                             const std::string& description) = 0;
    virtual void create_group(const group_id& group, const std::string& description) = 0;
    virtual void stop_server() = 0;

    // Queues of object ids on the server. A push sends the records of the
    // commit range and queues the ids of the queued range.
    virtual Queue::QueueStatus queue_open(ref<Queue>& queue, const queue_id& id) = 0;
    virtual Queue::QueueStatus queue_close(const ref<Queue>& queue) = 0;
    virtual Queue::QueueStatus queue_pop(obj_ref& object, const ref<Queue>& queue) = 0;
    virtual Queue::QueueStatus queue_peek(obj_ref& object, const ref<Queue>& queue) = 0;
    virtual Queue::QueueStatus queue_push(const ref<Queue>& queue, obj_info_iterator queued_first,
                                          obj_info_iterator queued_last, obj_info_iterator commit_first,
                                          obj_info_iterator commit_last) = 0;

    virtual void get_desc(std::vector<ClassDescVersions>& out) = 0;
    // The index descriptions matching the filter, owned by the caller; null
    // on a refusal.
    virtual trel::indices* indices(const std::string& filter) = 0;
    virtual void rebuild_all_indices() = 0;
    virtual std::string server_version() = 0;

    // Properties; the getters give null on a refusal.
    virtual void set_db_property(db_property_key key, std::unique_ptr<db_property> value) = 0;
    virtual void set_server_property(db_property_key key, std::unique_ptr<db_property> value) = 0;
    virtual std::unique_ptr<db_property> get_db_property(db_property_key key) = 0;
    virtual std::unique_ptr<db_property> get_server_property(db_property_key key) = 0;

    virtual ~ClientIf();

    // Those of the ids the database stores, deleted objects included, in
    // any order. Declared after the destructor, so that the table's first
    // places stay as they were; a client that cannot ask raises
    // std::logic_error.
    virtual std::vector<obj_id> stored_objects(const std::vector<obj_id>& ids);
    // Every name the database gives an object, with the id it names.
    virtual std::map<object_name, obj_id> object_names();
    // Binds all the names at once: the database stores them together.
    virtual void name_objects(const std::map<object_name, obj_id>& names);
};

} // namespace trel
