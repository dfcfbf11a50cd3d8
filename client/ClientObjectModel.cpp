// The model's construction, its per-object records, the object-model
// operations that are bookkeeping on its object list, and what it forwards to
// the client interface with logic of its own.

#include "client/ClientObjectModel.h"

#include <algorithm>

#include "client/ODBClientIf.h"

#include "catalogue/db_property.h"
#include "catalogue/fetch_options.h"
#include "catalogue/name_types.h"
#include "rfx/objects/ref.h"
#include "rfx/objects/reference_walk.h"
#include "server/types/index_desc.h"

namespace trel {

ClientObjectInfo::~ClientObjectInfo() = default;

ClientObjectModel::ClientObjectModel(const client_if_factory& make, int conflict_mode)
    : _conflict_mode(conflict_mode),
      _find_references([this](object_model&, object_list&, found_set& found, std::vector<obj_ref>&& work) {
          shallow_references(found, work);
      })
{
    _client_if = make(*this);
    static_init();
}

ClientObjectModel::ClientObjectModel()
    : ClientObjectModel([](ClientObjectModel& m) { return std::make_unique<ODBClientIf>(m); }, conflict_default)
{
}

ClientObjectModel::~ClientObjectModel()
{
    // The client interface may still use the model while it goes (a
    // connection's serializer is bound to it), so it goes first. The object
    // list does not delete the data of records that have a model: the model
    // owns its per-object state.
    _client_if.reset();
    _object_infos.clear();
    _info_pool.clear();
}

ClientObjectInfo* ClientObjectModel::get_data(obj_info* info)
{
    if (!info)
        return nullptr;
    if (!info->data) {
        info->model = this;
        ClientObjectInfo* d = _info_pool.take();
        d->info = info;
        d->pending = true;
        info->data = d;
        d->slot = _object_infos.size();
        _object_infos.push_back(d);
        return d;
    }
    // Data this model made: every record it owns carries its own kind.
    if (info->model == this)
        return static_cast<ClientObjectInfo*>(info->data);
    return dynamic_cast<ClientObjectInfo*>(info->data);
}

ClientObjectInfo* ClientObjectModel::get_data(const obj_id& id) { return get_data(_objects.object_info(id)); }

void ClientObjectModel::updated(obj_info* info)
{
    ClientObjectInfo* d = get_data(info);
    if (!d)
        return;
    d->client_version = d->client_version.value() + 1;
    d->pending = true;
    d->reported = false;
}

void ClientObjectModel::unreport()
{
    for (ClientObjectInfo* d : _object_infos)
        d->reported = false;
}

void ClientObjectModel::clear_state()
{
    _contention.clear();
    _duplicates.clear();
}

void ClientObjectModel::free_all()
{
    _objects.free_all();
    // The records are gone with the objects: their states, the names bound
    // to them and what the current read holds of them must not outlive them.
    _object_infos.clear();
    // Its blocks stay for the next read.
    _info_pool.recycle();
    _sent.clear();
    _names.clear();
    _internalized.clear();
    _post_internalized.clear();
    _duplicate_ids.clear();
}

void ClientObjectModel::expect_records(std::size_t n)
{
    _objects.reserve(n);
    _info_pool.reserve(n);
    if (_object_infos.capacity() < _object_infos.size() + n)
        _object_infos.reserve(std::max(_object_infos.size() + n, 2 * _object_infos.size()));
    if (_internalized.capacity() < _internalized.size() + n)
        _internalized.reserve(std::max(_internalized.size() + n, 2 * _internalized.size()));
}

std::unique_ptr<ClientObjectModel::client_statistics> ClientObjectModel::client_stats() const
{
    auto s = std::make_unique<client_statistics>();
    s->objects = _object_infos.size();
    return s;
}

// Bookkeeping on the object list.

obj_ref ClientObjectModel::find(const obj_id& id) { return _objects.object(id); }

void ClientObjectModel::find_all(const obj_id* ids, std::size_t n, obj_ref* out) { _objects.objects(ids, n, out); }

obj_id ClientObjectModel::objectid(const obj_ref& r)
{
    if (!r.ptr())
        return obj_id::null();
    const obj_info* info = _objects.object_info(r);
    return info ? info->id : obj_id::null();
}

obj_info* ClientObjectModel::objectinfo(const obj_ref& r) { return _objects.object_info(r); }

obj_info* ClientObjectModel::objectinfo(obj_id id) { return _objects.object_info(id); }

void ClientObjectModel::setid(const obj_ref& r, obj_id id) { _objects.set_objectid(r, id); }

obj_info* ClientObjectModel::mkid(const obj_ref& r) { return _objects.mkmeta(r); }

void ClientObjectModel::move_object(const obj_id& id, const obj_ref& r) { _objects.move_object(id, r); }

void ClientObjectModel::move_object(void* from, void* to) { _objects.move_object(from, to); }

void ClientObjectModel::ref_list(const obj_id& id, ref_base* r) { _objects.ref_list(id, r); }

void ClientObjectModel::ref_delist(const obj_id& id, ref_base* r) { _objects.ref_delist(id, r); }

void ClientObjectModel::ref_update(const obj_id& id, const obj_ref& r) { _objects.ref_update(id, r); }

void ClientObjectModel::ref_free(const obj_id& id, const obj_ref& r)
{
    // What the object owns is destroyed with it: the records of those
    // objects go as well. Left behind, they would stand for freed memory, and
    // a later read of the same objects from the server would take them for
    // cached copies instead of reading the stored ones.
    std::vector<obj_ref> owned;
    references_of_type(r, owned, walk_owning);
    const obj_ref whole = r.get_concrete_ref();
    for (const obj_ref& o : owned)
        if (o.ptr() != whole.ptr())
            _objects.remove(o);
    _objects.ref_free(id, r);
}

void ClientObjectModel::remove(model_data* data)
{
    // The list hands over the data of a record it drops; the model owns it.
    auto* d = dynamic_cast<ClientObjectInfo*>(data);
    if (d && d->slot < _object_infos.size() && _object_infos[d->slot] == d) {
        ClientObjectInfo* last = _object_infos.back();
        _object_infos[d->slot] = last;
        last->slot = d->slot;
        _object_infos.pop_back();
    }
    if (d) {
        _sent.erase(d);
        for (auto it = _names.begin(); it != _names.end();)
            it = it->second == d->info ? _names.erase(it) : std::next(it);
        _info_pool.give(d);
        return;
    }
    delete data;
}

void ClientObjectModel::rmobj(const obj_ref& r) { _objects.remove(r); }

void ClientObjectModel::rmobj_r(const obj_ref& r, int flags) { _objects.remove_r(r, flags); }

void ClientObjectModel::externalize_ref(const ref_base& r, const obj_ref&) { r.set_model(this); }

void ClientObjectModel::externalized_ref(const ref_base& r, const obj_ref&) { r.set_model(this); }

void ClientObjectModel::internalize_ref(const ref_base& r, const cls_base&, const obj_id&) { r.set_model(this); }

void ClientObjectModel::internalized_ref(const ref_base& r, const cls_base&, const obj_id&) { r.set_model(this); }

// Forwarded with arguments or results the interface takes by value.

void ClientObjectModel::connect(const std::string& host, std::int64_t port, const database_name& database,
                                const user_id& user, const password& pwd)
{
    _client_if->connect(host, static_cast<long>(port), database, user, pwd);
}

user_id ClientObjectModel::userid() const { return _client_if->userid(); }

database_name ClientObjectModel::modelid() const { return _client_if->modelid(); }

std::uint64_t ClientObjectModel::select(const obj_ref& target, SetExpression* expression, fetch_options options)
{
    return _client_if->select(target, expression, options);
}

std::uint64_t ClientObjectModel::fetch(const obj_ref& target, fetch_options options)
{
    return _client_if->fetch(target, options);
}

namespace {

// The answer as its expected class; an answer of another class is dropped.
template <class T>
std::unique_ptr<T> property_as(std::unique_ptr<db_property> answer)
{
    if (auto* p = dynamic_cast<T*>(answer.get())) {
        answer.release();
        return std::unique_ptr<T>(p);
    }
    return nullptr;
}

} // namespace

indices* ClientObjectModel::indices(const std::string& filter)
{
    _last_indices.reset();
    _last_indices.reset(_client_if->indices(filter));
    return _last_indices.get();
}

std::unique_ptr<db_stats> ClientObjectModel::db_stats()
{
    return property_as<trel::db_stats>(_client_if->get_db_property(db_property_key(1)));
}

std::unique_ptr<trel_version> ClientObjectModel::server_version()
{
    return property_as<trel_version>(_client_if->get_server_property(db_property_key(2)));
}

std::unique_ptr<server_logs> ClientObjectModel::server_logs()
{
    return property_as<trel::server_logs>(_client_if->get_server_property(db_property_key(3)));
}

void ClientObjectModel::server_logs(std::unique_ptr<trel::server_logs> logs)
{
    _client_if->set_server_property(db_property_key(3), std::move(logs));
}

} // namespace trel
