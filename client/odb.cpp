// The programming interface: construction, and the members that forward to
// the model or add a little logic of their own.

#include "client/odb.h"

#include "catalogue/db_property.h"
#include "client/ODBClientIf.h"
#include "client/queue.h"
#include "client/server_launcher.h"
#include "error/VersionInfo.h"
#include "error/server_exceptions.h"
#include "rfx/runtime/internalized_instance.h"
#include "rfx/objects/ref.h"
#include "server/types/index_desc.h"

namespace trel {

log_sink::~log_sink() = default;

// Makes a model with its default settings and opens no connection; connect does that later. The
// connecting constructor delegates here, so every member exists before it goes on.
odb::odb() : _model(std::make_unique<ClientObjectModel>()) {}

// Because it delegates to odb(), the object counts as constructed once that returns: if connect
// raises, the destructor still runs and clears the handles and the model in their proper order.
odb::odb(const std::string& host, int port, const trel::database_name& db, const trel::user_id& user,
         const trel::password& pwd)
    : odb()
{
    connect(host, port, db, user, pwd);
}

// The model gets its client interface from the factory instead of the default, as the backup fuzz
// target does with its database in memory. Nothing is connected here.
odb::odb(const ClientObjectModel::client_if_factory& make, int conflict_mode)
    : _model(std::make_unique<ClientObjectModel>(make, conflict_mode))
{
}

// Both steps are written out so that their order holds whatever order the class declares the two
// members in.
odb::~odb()
{
    // The handles hold references listed with the model: they go first.
    _queues.clear();
    _model.reset();
}

// Connection.

void odb::connect(const std::string& host, int port, const trel::database_name& db, const trel::user_id& user,
                  const trel::password& pwd)
{
    _model->connect(host, port, db, user, pwd);
}

void odb::connect_timeout(std::chrono::milliseconds limit)
{
    // The cast is on a pointer, so an interface of another kind gives null rather than an
    // exception, and the limit is then dropped without a word.
    if (auto* tcp = dynamic_cast<ODBClientIf*>(&_model->client_if()))
        tcp->connect_timeout(limit);
}

// Zero also stands for "not the TCP client": after setting 500 ms on a model with another
// interface, this still returns 0.
std::chrono::milliseconds odb::connect_timeout() const
{
    const auto* tcp = dynamic_cast<const ODBClientIf*>(&_model->client_if());
    return tcp ? tcp->connect_timeout() : std::chrono::milliseconds(0);
}

void odb::reconnect() { _model->reconnect(); }
void odb::reopen() { _model->reopen(); }
void odb::close() { _model->close(); }
bool odb::is_connected() const { return _model->isconnected(); }
trel::user_id odb::user_id() const { return _model->userid(); }
std::string odb::host() const { return _model->host(); }
long odb::port() const { return _model->port(); }
// The database's name is what the model keeps as its modelid.
trel::database_name odb::database_name() const { return _model->modelid(); }
void odb::cancel_operation() const { _model->cancel_operation(); }
// An exception that left abort_exchange would end the process here, since the function is
// noexcept.
void odb::abort_operation() const noexcept { _model->abort_exchange(); }

// Committing.

void odb::commit_all() { _model->commit_all(); }

// Passes on whatever entry the model finds, null included; only the form that takes an id checks
// it first.
void odb::commit(obj_ref object) { _model->commit(_model->objectinfo(object)); }

void odb::commit(obj_ref object, const object_name& name) { _model->commit(_model->objectinfo(object), name); }

// The whole list goes to the model in one call, not one call per object. Order and repeats are
// kept: references to a, b and a give three entries, the first and last the same.
void odb::commit(const std::vector<obj_ref>& objects)
{
    std::vector<obj_info*> infos;
    infos.reserve(objects.size());
    for (const obj_ref& r : objects)
        infos.push_back(_model->objectinfo(r));
    _model->commit(infos);
}

void odb::commit(const std::vector<obj_info*>& infos) { _model->commit(infos); }

// The instances go to the model as they are; no entries are looked up for them here.
void odb::commit(const std::vector<internalized_instance>& instances) { _model->commit(instances); }

// Needs the object itself in the model, not just its id: an id without an entry, or with an entry
// whose object pointer is null, raises exception_unknown_objects. The two pointers given to it
// form a range of exactly one id.
void odb::commit(obj_id id)
{
    obj_info* info = _model->objectinfo(id);
    // Committing nothing in its place would look like success.
    if (!info || !info->object.ptr())
        throw exception_unknown_objects(&id, &id + 1);
    _model->commit(info);
}

// Returns null, and marks nothing, when the model has no entry for the object. Callers that must
// know whether the change was noted have to test the result.
obj_info* odb::updated(const obj_ref& object)
{
    obj_info* info = _model->objectinfo(object);
    if (!info)
        return nullptr;
    // The entry is tied to this model before the model is told of the change.
    info->model = _model.get();
    _model->updated(info);
    return info;
}

obj_info* odb::updated(obj_id id)
{
    obj_info* info = _model->objectinfo(id);
    if (!info)
        return nullptr;
    info->model = _model.get();
    _model->updated(info);
    return info;
}

// Marks the object a reference points to, by way of the obj_ref form. The reference is given this
// model before the null test, so an empty one is also left tied to the model although the result
// is null.
obj_info* odb::updated(const ref_base& reference)
{
    reference.set_model(_model.get());
    if (!reference.ptr_n())
        return nullptr;
    return updated(reference.ref_n());
}

void odb::updated_objects(std::set<obj_ref>& out) { _model->updated_objects(out); }

// Adds to the caller's set without clearing it. The model lists objects, not ids, so they are
// gathered first and then turned into ids one by one; equal ids fall together into one element.
void odb::updated_objects(std::set<obj_id>& out)
{
    std::set<obj_ref> objects;
    _model->updated_objects(objects);
    for (const obj_ref& r : objects)
        out.insert(_model->objectid(r));
}

// Reading.

obj_ref odb::request(obj_ref& target, const obj_id& id) { return _model->request(target, id); }

obj_ref odb::request(obj_ref& target, const object_name& name) { return _model->request(target, name); }

// The target and the returned reference are thrown away: the call is made for what the request
// does to the model, not for a result to hand back.
void odb::update(obj_id id)
{
    obj_ref scratch;
    _model->request(scratch, id);
}

// An object the model has no entry for is passed over silently, whereas committing an unknown id
// raises.
void odb::update(const obj_ref& object)
{
    const obj_info* info = _model->objectinfo(object);
    if (info)
        update(info->id);
}

void odb::update_all() { _model->update_all(); }
void odb::revert_all() { _model->revert_all(); }

// Figures.

std::uint64_t odb::last_query_count() const { return _model->last_query_size(); }
bool odb::last_query_has_more() const { return _model->last_query_has_more(); }
std::uint64_t odb::last_query_unfetched() const { return _model->last_query_unfetched(); }
std::uint64_t odb::last_query_erased() const { return _model->last_query_erased(); }
std::uint64_t odb::last_commit_count() const { return _model->last_commit_count(); }
std::uint64_t odb::last_commit_size() const { return _model->last_commit_size(); }
std::uint64_t odb::last_get_count() const { return _model->last_get_count(); }
std::uint64_t odb::last_get_size() const { return _model->last_get_size(); }
std::string odb::last_message() const { return _model->last_message(); }

// Indices.

namespace {

// The field as the server names it: qualified with its class.
field_name qualified(const cls_id& cls, const field_name& field)
{
    // Applying this twice changes nothing more: a bare field n gets the class put in front, and
    // the result, passed in again, comes back as it is. Callers may therefore give either form.
    return field.has_class_qualifer(cls) ? field : cls + field;
}

} // namespace

// The field is handed on as given here; deleting, rebuilding and modifying by class and field
// qualify it first.
void odb::create_index(const cls_id& cls, const field_name& field, const index_type& type,
                       const option_set& options)
{
    _model->create_index(cls, field, type, options);
}

void odb::delete_index(const cls_id& cls, const field_name& field)
{
    _model->delete_index(cls, qualified(cls, field));
}

// The pattern is passed on untouched, with no class added, so it has to be written to suit the
// full names. The same holds for the other pattern forms below.
void odb::delete_index(const std::string& pattern) { _model->delete_index(pattern); }

void odb::rebuild_index(const cls_id& cls, const field_name& field)
{
    _model->rebuild_index(cls, qualified(cls, field));
}

void odb::rebuild_index(const std::string& pattern) { _model->rebuild_index(pattern); }

void odb::modify_index(const cls_id& cls, const field_name& field, const option_set& options)
{
    _model->modify_index(cls, qualified(cls, field), options);
}

void odb::modify_index(const std::string& pattern, const option_set& options)
{
    _model->modify_index(pattern, options);
}

trel::indices* odb::indices(const std::string& filter) { return _model->indices(filter); }

void odb::rebuild_all_indices() { _model->rebuild_all_indices(); }

// Administration.

void odb::change_user_pwd(const trel::password& current, const trel::password& next)
{
    _model->change_user_pwd(current, next);
}

// The shorter forms end in the same model call as the full one and fill in what they lack: here no
// groups, an empty description and an empty path.
void odb::create_database(const trel::database_name& name) { _model->create_database(name, {}, "", ""); }

// The one group becomes a list of one. An empty group id would still be an element of that list,
// so to name no group use the form above or pass an empty vector.
void odb::create_database(const trel::database_name& name, const group_id& group)
{
    _model->create_database(name, {group}, "", "");
}

void odb::create_database(const trel::database_name& name, const group_id& group, const std::string& description)
{
    _model->create_database(name, {group}, description, "");
}

void odb::create_database(const trel::database_name& name, const group_id& group, const std::string& description,
                          const std::string& path)
{
    _model->create_database(name, {group}, description, path);
}

void odb::create_database(const trel::database_name& name, const std::vector<group_id>& groups,
                          const std::string& description, const std::string& path)
{
    _model->create_database(name, groups, description, path);
}

void odb::drop_database(const trel::database_name& name) { _model->drop_database(name); }

void odb::create_user(const trel::user_id& user, const trel::password& pwd, const std::vector<group_id>& groups,
                      const std::string& description)
{
    _model->create_user(user, pwd, groups, description);
}

void odb::create_user(const trel::user_id& user, const trel::password& pwd, const group_id& group,
                      const std::string& description)
{
    _model->create_user(user, pwd, {group}, description);
}

void odb::create_group(const group_id& group, const std::string& description)
{
    _model->create_group(group, description);
}

void odb::user_groups(const trel::user_id& user, const std::vector<group_id>& add,
                      const std::vector<group_id>& remove)
{
    _model->user_groups(user, add, remove);
}

// Goes through the model, unlike the form taking a pid, which goes to the launcher.
void odb::stop_server() { _model->stop_server(); }

// This and the two launcher calls that follow use nothing of the model, so they need no
// connection.
void odb::init_server(const std::string& program, const std::string& config_file, const std::string& server_path,
                      const std::string& database_path, const std::string& logs_path, const std::string& host,
                      int port) {
    server_launcher::init_server(program, config_file, server_path, database_path, logs_path, host, port);
}

int odb::start_server(const std::string& program, const std::string& config_file, bool daemon) {
    return server_launcher::start_server(program, config_file, daemon);
}

void odb::stop_server(int pid) { server_launcher::stop_server(pid); }

// Properties.

std::unique_ptr<trel::db_stats> odb::db_stats() { return _model->db_stats(); }
std::unique_ptr<trel_version> odb::server_version() const { return _model->server_version(); }
std::unique_ptr<trel::server_logs> odb::server_logs() const { return _model->server_logs(); }
// Takes ownership: the caller's pointer is empty afterwards.
void odb::server_logs(std::unique_ptr<trel::server_logs> logs) { _model->server_logs(std::move(logs)); }

// Answered from the library's own version information without asking the model, so it works before
// connecting; server_version goes through the model.
std::unique_ptr<trel_version> odb::client_version() const
{
    return std::make_unique<trel_version>(VersionInfo::version());
}

std::unique_ptr<ClientObjectModel::client_statistics> odb::client_stats() const { return _model->client_stats(); }

// The model's objects.

void odb::setid(const obj_ref& object, obj_id id) { _model->setid(object, id); }
void odb::mkid(const obj_ref& object) { _model->mkid(object); }
void odb::rmobj(const obj_ref& object) { _model->rmobj(object); }

void odb::rmobj_r(const obj_ref& object, pointer_type how)
{
    // Pointers give 2, references give 1, and whatever other value the enumeration has gives 3. An
    // enumerator added later would fall into that last case unless it is given a branch.
    const int mode = how == pointer_type::pointers ? 2 : how == pointer_type::references ? 1 : 3;
    _model->rmobj_r(object, mode);
}

obj_id odb::objectid(const obj_ref& object) { return _model->objectid(object); }
obj_ref odb::object(obj_id id) { return _model->find(id); }
void odb::refresh_object_status() { _model->refresh_object_status(); }
void odb::free_all() { _model->free_all(); }
// This and conflicts pass on the model's reference, not a copy made for the caller; copy the list
// to keep it.
const std::vector<obj_id>& odb::contention() const { return _model->contention(); }
const std::vector<std::pair<obj_id, obj_id>>& odb::conflicts() const { return _model->duplicates(); }

// Switches.

void odb::keep_conflicting_objects(bool keep)
{
    // Off: the rule remote models start with.
    _model->conflict_mode(keep ? ClientObjectModel::conflict_keep_duplicate : ClientObjectModel::conflict_default);
}

// True for the keep-duplicate mode alone. A model constructed with some third mode reads as false,
// and switching this on and then off leaves it at conflict_default, not at the mode it began with.
bool odb::keep_conflicting_objects() const
{
    return _model->conflict_mode() == ClientObjectModel::conflict_keep_duplicate;
}

void odb::log_object_ids(bool on) { _model->log_object_ids(on); }
bool odb::log_object_ids() const { return _model->log_object_ids(); }
void odb::throw_on_undefined(bool on) { _model->throw_on_undefined(on); }
bool odb::throw_on_undefined() const { return _model->throw_on_undefined(); }

void odb::set_find_references(ClientObjectModel::find_references_function f)
{
    _model->set_find_references(std::move(f));
}

// Queues.

trel::queue& odb::queue(const queue_id& id)
{
    // One handle per id: later calls with the same id return the same queue without opening it
    // again.
    auto it = _queues.find(id);
    if (it == _queues.end()) {
        // The handle holds a plain pointer to the model, so it must not outlive it; hence the
        // order in the destructor.
        auto handle = std::make_unique<trel::queue>(_model.get());
        // Opened before it is stored: if open raises, the handle is freed, no entry remains, and
        // the next call for this id starts afresh.
        handle->open(id);
        it = _queues.emplace(id, std::move(handle)).first;
    }
    // The queue lives on the heap behind its unique_ptr, so this reference stays good when handles
    // for other ids are added. It ends when the destructor clears the handles.
    return *it->second;
}

} // namespace trel
