#pragma once
// The programming interface of the client library: what an application
// uses to reach a database. An odb connects to a treld server, commits and
// requests objects, runs queries with paging, counts and erases, defines
// classes and reads classes it does not declare, manages indices, users,
// groups and databases, reads and sets properties, attaches log receivers,
// writes objects to streams, backs a database up and restores it, and hands
// out queue handles.
//
// Almost everything forwards to the odb's own client object model, which is
// never shared; failures of the model and of the connection (a refused
// handshake step, a failure reply raised as its exception class, a socket
// failure) reach the caller unchanged. An odb and its model serve one thread
// at a time.

#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalogue/Queue.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "catalogue/option.h"
#include "catalogue/password.h"
#include "client/ClientObjectModel.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/field_name.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/obj_ref.h"
#include "rfx/srl_id.h"
#include "rfx/types/type_desc_set.h"

namespace trel {

class ClassDescVersions;
class DBSession;
class FieldComparison;
class SetComparison;
class SetExpression;
class ValueExpression;
class format;
class index_type;
class indices;
class internalized_instance;
class queue;
class ref_base;
class srl_bin_node_class;
class srl_bin_reg;
class type_desc;
class type_desc_class;
class db_stats;
class trel_version;
class server_logs;
struct obj_info;

// What an application implements to receive the lines of every log category
// of its process (odb::add_log).
class log_sink {
public:
    virtual ~log_sink();
    // One entry: its time in seconds since the epoch, the category's name and
    // the message.
    virtual void log(long seconds, const std::string& category, const std::string& message) = 0;
};

class odb {
public:
    // How far rmobj_r removes what the object refers to.
    enum class pointer_type { pointers, references, all };

    // Asked between the steps of a backup or restore (batches, objects);
    // true ends it with exception_backup_interrupted. None: never stops.
    using interrupt_check = std::function<bool()>;

    // Bit 0 (value 1): the record form; clear: the text form.
    struct backup_options {
        static constexpr unsigned record_form = 1;
        backup_options(unsigned b = 0, interrupt_check check = {}) : bits(b), interrupted(std::move(check)) {}
        unsigned bits;
        interrupt_check interrupted;
        bool records() const { return bits & record_form; }
    };
    // Bit 0 as for a backup; bit 2 (value 4): do not define the backup's
    // classes on the server.
    struct restore_options {
        static constexpr unsigned record_form = 1;
        static constexpr unsigned keep_classes = 4;
        restore_options(unsigned b = 0, interrupt_check check = {}) : bits(b), interrupted(std::move(check)) {}
        unsigned bits;
        interrupt_check interrupted;
        // Told true just before the restore sends its first change (a class
        // definition or the commit), false once the last one is answered or
        // has failed. In between `interrupted` is no longer asked, and a
        // caller that cancels requests on an interrupt should hold back:
        // cut there, the restore leaves part of the backup behind.
        std::function<void(bool)> changing;
        bool records() const { return bits & record_form; }
        bool define_classes() const { return !(bits & keep_classes); }
    };
    // One field index of the database a backup was made of.
    struct source_index {
        cls_id cls;
        field_name field;
        // "btree" or "hashmap".
        std::string kind;
    };
    // What a restore did.
    struct restore_report {
        // Objects committed by this restore.
        std::uint64_t committed = 0;
        // Objects of the backup the database held already, each with the
        // backup's contents (an earlier restore of the same backup that did
        // not end): not committed again.
        std::uint64_t held = 0;
        // Classes defined (again, when the database had them), names set.
        std::size_t classes_defined = 0;
        std::size_t names_set = 0;
        // The field indices of the backup's database, which a restore does
        // not make; empty for backups that do not list them.
        std::vector<source_index> source_indices;
    };

    // Walks the type descriptions of the process-wide serializer registry in
    // the order of their type ids.
    class type_iterator {
    public:
        type_iterator() = default;
        explicit type_iterator(type_desc_set::const_iterator position);
        type_iterator(const type_iterator& o);
        type_iterator& operator=(const type_iterator& o);
        ~type_iterator();
        const type_desc* operator*() const;
        type_iterator& operator++();
        bool operator!=(const type_iterator& o) const;

    private:
        std::unique_ptr<type_desc_set::const_iterator> _position;
    };

    // A model over a TCP client, not connected yet.
    odb();
    // odb(), then the connection handshake; a refused step raises what the
    // handshake raises.
    odb(const std::string& host, int port, const trel::database_name& db, const trel::user_id& user,
        const trel::password& pwd);
    // A model over the server's in-process client bound to the session (the
    // server's own catalogue code); defined by the server.
    explicit odb(DBSession& session);
    // A model over the client interface that make builds (tests, other
    // transports), in the given conflict mode.
    odb(const ClientObjectModel::client_if_factory& make, int conflict_mode);
    // Deletes the model and the queue handles.
    ~odb();
    odb(const odb&) = delete;
    odb& operator=(const odb&) = delete;

    // Connection.
    void connect(const std::string& host, int port, const trel::database_name& db, const trel::user_id& user,
                 const trel::password& pwd);
    void reconnect();
    void reopen();
    void close();
    bool is_connected() const;
    trel::user_id user_id() const;
    std::string host() const;
    long port() const;
    trel::database_name database_name() const;
    // Asks the server, over a second connection, to interrupt the request
    // under way; may be called from another thread.
    void cancel_operation() const;
    // From another thread: ends the request under way without waiting for
    // the server. The connection is closed under it, the waiting call
    // raises exception_request_interrupted, and so does every later one
    // until connect() is called again.
    void abort_operation() const noexcept;

    // Committing. The forms with an object commit it and the unsaved objects
    // it refers to.
    void commit_all();
    void commit(obj_ref object);
    void commit(obj_ref object, const object_name& name);
    void commit(const std::vector<obj_ref>& objects);
    void commit(const std::vector<obj_info*>& infos);
    void commit(const std::vector<internalized_instance>& instances);
    // The object recorded under the id; exception_unknown_objects for an id
    // the model does not hold.
    void commit(obj_id id);
    // Marks the object changed; returns its record.
    obj_info* updated(const obj_ref& object);
    obj_info* updated(obj_id id);
    // Null, and nothing marked, when the reference holds no loaded object.
    obj_info* updated(const ref_base& reference);
    // The object of a registered class T, by its address.
    template <class T>
    requires std::is_class_v<T> obj_info* updated(T* object)
    {
        return updated(obj_ref(&cls_reg::get_cls<T>(), object));
    }
    void updated_objects(std::set<obj_ref>& out);
    void updated_objects(std::set<obj_id>& out);

    // Reading.
    obj_ref request(obj_ref& target, const obj_id& id);
    obj_ref request(obj_ref& target, const object_name& name);
    // Reads the object again; the conflict mode decides what is kept.
    void update(obj_id id);
    void update(const obj_ref& object);
    void update_all();
    void revert_all();

    // Queries. The expression goes with the request; the caller does not
    // free it.
    std::uint64_t select(const obj_ref& target, SetExpression* expression, fetch_options options);
    std::uint64_t fetch(const obj_ref& target, fetch_options options);
    std::uint64_t erase(SetExpression* expression);
    std::uint64_t count(const std::string& cls, FieldComparison* comparison);
    std::uint64_t count(const std::string& cls, SetComparison* comparison);
    std::uint64_t count(const std::string& cls);
    // Parses the text and runs it: an erase answers the objects deleted, a
    // selection (into a target that refers to an object) the results placed
    // in it, a count the count; anything else 0.
    std::uint64_t query(const obj_ref& target, const std::string& text, fetch_options options);
    // The same, each result written through the format.
    std::uint64_t select(const std::string& cls, format& out, FieldComparison* comparison, fetch_options options);
    std::uint64_t select(const std::string& cls, format& out, SetComparison* comparison, fetch_options options);
    std::uint64_t select(const std::string& cls, format& out, fetch_options options);
    std::uint64_t query(format& out, const std::string& text, fetch_options options);
    std::uint64_t fetch(format& out, fetch_options options);
    std::uint64_t last_query_count() const;
    bool last_query_has_more() const;
    std::uint64_t last_query_unfetched() const;
    std::uint64_t last_commit_count() const;
    std::uint64_t last_commit_size() const;
    std::uint64_t last_get_count() const;
    std::uint64_t last_get_size() const;
    std::string last_message() const;
    // The text escaped for a quoted string literal of the query language.
    static std::string escape_string(const std::string& text);

    // Classes.
    void define(const cls_class_base& cls);
    void define(const type_desc_class& cls, const type_desc_set& types);
    srl_bin_node_class* register_serializer(const cls_base& cls);
    // Reads the descriptions of every class of the connected database into
    // the process-wide registry, so that objects of classes this program
    // does not declare can be read.
    void load_types();
    // What the last load_types of this odb loaded: serializer id to the
    // class id it serializes, one entry per version.
    const std::map<srl_id, cls_id>& db_types() const { return _db_types; }
    // Of the same load, per class the version the database recorded last
    // (where it says which).
    const std::map<cls_id, srl_id>& recorded_last() const { return _recorded_last; }
    srl_bin_reg& serializers();
    const type_desc* find_type(const cls_id& id) const;
    type_iterator types_begin() const;
    type_iterator types_end() const;
    std::pair<type_iterator, type_iterator> rt_types() const;

    // Indices. The forms with a class and a field qualify a bare field name
    // with the class.
    void create_index(const cls_id& cls, const field_name& field, const index_type& type,
                      const option_set& options);
    void delete_index(const cls_id& cls, const field_name& field);
    void delete_index(const std::string& pattern);
    void rebuild_index(const cls_id& cls, const field_name& field);
    void rebuild_index(const std::string& pattern);
    void modify_index(const cls_id& cls, const field_name& field, const option_set& options);
    void modify_index(const std::string& pattern, const option_set& options);
    // Owned by the model until the next listing.
    trel::indices* indices(const std::string& filter);
    void rebuild_all_indices();

    // Administration.
    void change_user_pwd(const trel::password& current, const trel::password& next);
    void create_database(const trel::database_name& name);
    void create_database(const trel::database_name& name, const group_id& group);
    void create_database(const trel::database_name& name, const group_id& group, const std::string& description);
    void create_database(const trel::database_name& name, const group_id& group, const std::string& description,
                         const std::string& path);
    void create_database(const trel::database_name& name, const std::vector<group_id>& groups,
                         const std::string& description, const std::string& path);
    void drop_database(const trel::database_name& name);
    void create_user(const trel::user_id& user, const trel::password& pwd, const std::vector<group_id>& groups,
                     const std::string& description);
    void create_user(const trel::user_id& user, const trel::password& pwd, const group_id& group,
                     const std::string& description);
    void create_group(const group_id& group, const std::string& description);
    void user_groups(const trel::user_id& user, const std::vector<group_id>& add,
                     const std::vector<group_id>& remove);
    void stop_server();

    // A treld process on this machine: lay down its files, start it (and with
    // `daemon` let it detach), stop it by its process id. The program runs
    // from an argument vector, never through a shell.
    static void init_server(const std::string& program, const std::string& config_file,
                            const std::string& server_path, const std::string& database_path,
                            const std::string& logs_path, const std::string& host, int port);
    static int start_server(const std::string& program, const std::string& config_file, bool daemon);
    static void stop_server(int pid);

    // Properties; the readers answer null when the answer is of another
    // class. The records are the caller's.
    std::unique_ptr<trel::db_stats> db_stats();
    std::unique_ptr<trel_version> server_version() const;
    std::unique_ptr<trel::server_logs> server_logs() const;
    void server_logs(std::unique_ptr<trel::server_logs> logs);
    // This program's version.
    std::unique_ptr<trel_version> client_version() const;
    std::unique_ptr<ClientObjectModel::client_statistics> client_stats() const;

    // The model's objects.
    void setid(const obj_ref& object, obj_id id);
    void mkid(const obj_ref& object);
    void rmobj(const obj_ref& object);
    void rmobj_r(const obj_ref& object, pointer_type how);
    obj_id objectid(const obj_ref& object);
    obj_ref object(obj_id id);
    void refresh_object_status();
    void free_all();
    const std::vector<obj_id>& contention() const;
    const std::vector<std::pair<obj_id, obj_id>>& conflicts() const;
    ClientObjectModel& objectmodel() { return *_model; }

    // Switches.
    // True: a server copy read beside a changed cached object becomes an
    // object of its own; false: the default rule again.
    void keep_conflicting_objects(bool keep);
    bool keep_conflicting_objects() const;
    void log_object_ids(bool on);
    bool log_object_ids() const;
    void throw_on_undefined(bool on);
    bool throw_on_undefined() const;
    void set_find_references(ClientObjectModel::find_references_function f);

    // Log receivers of every category of the process; a sink added twice is
    // attached once. They stay attached until removed, whatever becomes of
    // the odb, and are added and removed while no other thread logs.
    static void add_log(log_sink* sink);
    static void remove_log(log_sink* sink);

    // Objects as streams, through this odb's model.
    void to_bin(std::ostream& out, obj_ref object);
    void graph_to_bin(std::ostream& out, obj_ref object);
    void graph_from_bin(std::istream& in, obj_ref& target);
    // A single record has no reader of its own: exception_not_yet_implemented.
    void from_bin(std::istream& in, obj_ref& target);
    void to_xml(std::ostream& out, obj_ref object);
    void from_xml(std::istream& in, obj_ref& target);
    void graph_to_xml(std::ostream& out, obj_ref object);
    void graph_from_xml(std::istream& in, obj_ref& target);

    // Backup and restore of the connected database.
    //
    // A backup selects the objects of each class page by page; a page that
    // cannot be read prints "exception caught selecting <class>: <message>"
    // on the standard output and ends the backup with its exception. A
    // backup that finds fewer objects than it counted (objects deleted
    // meanwhile) ends with exception_backup_incomplete once it has written
    // them, so that no backup that could not be restored whole succeeds.
    void backup_database(std::ostream& out, backup_options options);
    // As of the given time (seconds since the epoch).
    void backup_database(std::ostream& out, backup_options options, std::time_t now);
    // Into the file at path, replacing it only once the backup is complete
    // and on the device; a failed backup leaves an older file as it was.
    void backup_database(const std::string& path, backup_options options);
    // All or nothing: the whole backup is read and checked (its framing,
    // its classes, its count, that every object it refers to is in it or in
    // the database, and that none of its object names is another object's
    // in the database) before the classes are defined and the objects
    // committed in one transaction; its names are set right after, in one
    // request. A refusal (exception_restore_refused and
    // its kinds, or exception_backup_interrupted) leaves the database as it
    // was.
    //
    // A restore cut between its changes (a lost connection, a stopped
    // server or shell) leaves the backup's classes defined, its objects
    // committed or not (one transaction), and its names set or not; it
    // raises exception_restore_incomplete saying which. Run again, the same
    // restore completes it: a database that holds every object of the backup
    // with the backup's contents gets the classes and names that are
    // missing, and its objects are not committed again. One that holds some
    // of them, or holds them otherwise, is refused
    // (exception_backup_objects_exist).
    restore_report restore_database(std::istream& in, restore_options options);

    // The handle of the queue of that name, opened on first use and owned by
    // the odb.
    trel::queue& queue(const queue_id& id);

    // Accepted and ignored.
    void commit(const internalized_instance&) {}
    void enable_server_integrity_checks() {}
    void disable_server_integrity_checks() {}
    void clear_state() {}
    void serializer_debugging(bool) {}
    void resolve_using_server_version(obj_id, obj_id) {}
    void resolve_using_server_version(const std::pair<obj_id, obj_id>&) {}
    void resolve_using_server_version(const std::vector<std::pair<obj_id, obj_id>>&) {}
    void resolve_using_client_version(obj_id, obj_id) {}
    void resolve_using_client_version(const std::pair<obj_id, obj_id>&) {}
    void resolve_using_client_version(const std::vector<std::pair<obj_id, obj_id>>&) {}

private:
    // Runs the selection into a scratch vector of instances and writes each
    // through the format.
    std::uint64_t print(format& out, const std::function<std::uint64_t(const obj_ref&)>& run);
    // The class descriptions of the connected database, loaded into the
    // registry: (class id, serializer id) of every version, in order. A
    // version the server holds no description for (a class it learnt from
    // commits that no description gives back) is added to unreadable.
    std::vector<std::pair<cls_id, srl_id>> load_types_p(std::vector<cls_id>* unreadable = nullptr);
    // Those of the ids the database stores (deleted ones included).
    std::set<obj_id> stored_of(const std::vector<obj_id>& ids);
    // Whether the database holds every one of the objects (ids: theirs) with
    // the same contents; raises exception_backup_objects_exist when it holds
    // some of them, or holds them otherwise.
    bool holds_restored(const std::vector<internalized_instance>& objects, const std::set<obj_id>& ids);

    std::unique_ptr<ClientObjectModel> _model;
    std::map<queue_id, std::unique_ptr<trel::queue>> _queues;
    std::map<srl_id, cls_id> _db_types;
    std::map<cls_id, srl_id> _recorded_last;
};

} // namespace trel
