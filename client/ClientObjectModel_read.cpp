// Reading objects from the server into the cache, the conflict rule that
// decides per record what becomes of the server's copy, the object-status
// exchange, and the object-id log lines.

#include <algorithm>
#include <iostream>
#include <sstream>

#include "catalogue/name_types.h"
#include "client/ClientObjectModel.h"
#include "srl/bin/nodes/srl_bin_node_class.h"

namespace trel {

namespace {

const char* const msg_new = "do_internalize: true (5. new on client)";
const char* const msg_1_revert =
    "do_internalize: true (1. client changed, server same: a) overwrite client with old server (revert))";
const char* const msg_1_default = "do_internalize: false (1. client changed, server same: b) ignore server (default))";
const char* const msg_2_revert =
    "do_internalize: true (2. client changed, server changed: a) overwrite client with new server (revert))";
const char* const msg_2_duplicate =
    "do_internalize: true (2. client changed, server changed, b) keep duplicate (keep_duplicate))";
const char* const msg_2_default =
    "do_internalize: false (2. client changed, server changed, c) keep client, ignore server (default))";
const char* const msg_3 = "do_internalize: true (3. client same, server changed, a) overwrite client (default))";
const char* const msg_4_revert = "do_internalize: true (4. client same, server same, a) overwrite client (revert))";
const char* const msg_4_default = "do_internalize: false (4. client same, server same, b) ignore server (default))";
const char* const msg_behind = "do_internalize: true (client behind after a refused commit: overwrite client)";

std::string class_text(const obj_ref& r) { return r.cls() ? r.cls()->clsid().text() : std::string(); }

} // namespace

void ClientObjectModel::log_object_ids(const std::string& message, const std::string& id_text,
                                       const std::string& class_text, const void* address,
                                       const srl_bin_node_class* srl) const
{
    if (!_log_object_ids)
        return;
    std::ostringstream line;
    line << id_text << ": " << class_text << "[";
    if (srl)
        line << static_cast<std::string>(srl->id());
    line << "] @ " << address << ": " << message << "\n";
    // One write, so that lines of models on several threads do not mix.
    const std::string text = line.str();
    std::cout.write(text.data(), std::streamsize(text.size()));
    std::cout.flush();
}

void ClientObjectModel::internalize_begin() { _contention.clear(); }

bool ClientObjectModel::do_internalize(obj_id id, obj_version version, obj_ref& target,
                                       const srl_bin_node_class* srl)
{
    obj_info* info = _objects.object_info(id);
    ClientObjectInfo* d = info && info->object.ptr() ? get_data(info) : nullptr;
    // The texts of the log line are made only when it is written: a batch
    // reads many thousands of records.
    if (!d) {
        if (_log_object_ids)
            log_object_ids(msg_new, static_cast<std::string>(id), srl ? srl->class_id().text() : std::string(),
                           nullptr, srl);
        target = obj_ref::null();
        return true;
    }

    const obj_ref cached = info->object;
    const bool changed = d->client_changed();
    const bool same = version == d->download_version;
    const bool revert = _conflict_mode == conflict_revert;
    const auto decide = [&](const char* message, bool read, bool into_cache) {
        if (_log_object_ids)
            log_object_ids(message, static_cast<std::string>(id), class_text(cached), cached.ptr(), srl);
        target = into_cache ? cached : obj_ref::null();
        return read;
    };

    // The client's copy lost a race: the server's copy wins in every mode.
    if (d->behind)
        return decide(msg_behind, true, true);
    if (changed && same)
        return revert ? decide(msg_1_revert, true, true) : decide(msg_1_default, false, true);
    if (changed) {
        _contention.push_back(id);
        if (revert)
            return decide(msg_2_revert, true, true);
        if (_conflict_mode == conflict_keep_duplicate) {
            decide(msg_2_duplicate, true, false);
            const obj_id copy = obj_id().generate();
            _duplicates.emplace_back(id, copy);
            _duplicate_ids[id] = copy;
            return true;
        }
        return decide(msg_2_default, false, true);
    }
    if (!same)
        return decide(msg_3, true, true);
    return revert ? decide(msg_4_revert, true, true) : decide(msg_4_default, false, true);
}

void ClientObjectModel::made(const obj_ref& object) { _objects.prefetch_address(object.ptr()); }

void ClientObjectModel::internalized(const obj_ref& object, const object_meta& meta)
{
    if (!object.ptr())
        return;
    // A server copy kept beside the cached object takes the id made for it:
    // one id names one object in the model, and the references to the cached
    // object stay with it.
    obj_id id = meta.id();
    if (!_duplicate_ids.empty())
        if (auto it = _duplicate_ids.find(id); it != _duplicate_ids.end()) {
            id = it->second;
            _duplicate_ids.erase(it);
        }
    obj_info* info = meta.made() ? _objects.enter_made(object, id) : _objects.set_objectid(object, id);
    ClientObjectInfo* d = get_data(info);
    if (d) {
        d->pending = false;
        d->stored = true;
        d->behind = false;
        d->client_version = meta.version();
        d->download_version = meta.version();
        d->digest = meta.body_digest();
    }
    _internalized.push_back({object, id});
}

void ClientObjectModel::resolve_ptrs()
{
    // Most reads come where no smart reference waits for an object, or
    // where a few do (those of the messages): only their ids are updated.
    if (_internalized.empty() || !_objects.has_references())
        return;
    constexpr std::size_t few = 64;
    std::vector<obj_id> listed;
    bool narrowed = _objects.listed_ids(listed, few);
    for (const int_obj& o : _internalized) {
        if (narrowed && !std::binary_search(listed.begin(), listed.end(), o.id))
            continue;
        ref_update(o.id, o.ref);
        // An update may list or drop references: the ids are taken again.
        if (narrowed)
            narrowed = _objects.listed_ids(listed, few);
    }
}

bool ClientObjectModel::post_intl(void* object) { return _post_internalized.try_emplace(object, true).second; }

void ClientObjectModel::reset()
{
    _internalized.clear();
    _post_internalized.clear();
    _duplicate_ids.clear();
}

void ClientObjectModel::serializer_not_found(const srl_id& id) { _client_if->request_serializers({id}); }

obj_ref ClientObjectModel::request(obj_ref& target, const obj_id& id)
{
    const obj_ref r = _client_if->request(id);
    target = obj_ref(r.cls(), r.ptr());
    _internalized.clear();
    return target;
}

obj_ref ClientObjectModel::request(obj_info* info)
{
    obj_ref target = info->object;
    return request(target, info->id);
}

obj_ref ClientObjectModel::request(obj_ref& target, const object_name& name)
{
    if (auto it = _names.find(name.text()); it != _names.end())
        target = obj_ref(it->second->object.cls(), it->second->object.ptr());
    const obj_ref r = _client_if->request(name);
    target = obj_ref(r.cls(), r.ptr());
    _internalized.clear();
    return target;
}

void ClientObjectModel::update(const obj_id& id)
{
    obj_ref scratch;
    request(scratch, id);
}

void ClientObjectModel::update_all()
{
    _client_if->update_lists();
    std::vector<const obj_info*> changed;
    for (const ClientObjectInfo* d : _object_infos)
        if (d->server_changed() || d->behind)
            changed.push_back(d->info);
    if (!changed.empty())
        _client_if->request(changed.cbegin(), changed.cend());
}

void ClientObjectModel::revert_all()
{
    // Objects the server never stored (new ones, also those of a refused
    // commit) have no copy to revert to: asking for them would fail the
    // whole request.
    std::vector<const obj_info*> all;
    all.reserve(_object_infos.size());
    for (const ClientObjectInfo* d : _object_infos) {
        if (!d->stored)
            continue;
        all.push_back(d->info);
        log_object_ids("requesting for revert", static_cast<std::string>(d->info->id), class_text(d->info->object),
                       d->info->object.ptr(), nullptr);
    }
    if (all.empty())
        return;
    // Revert for this read only: later reads follow the model's own mode.
    struct restore_mode {
        int& mode;
        int kept;
        ~restore_mode() { mode = kept; }
    } restore{_conflict_mode, _conflict_mode};
    _conflict_mode = conflict_revert;
    _client_if->request(all.cbegin(), all.cend());
}

void ClientObjectModel::client_status(const status_sink& out)
{
    for (ClientObjectInfo* d : _object_infos) {
        out(d->info->id, d->client_version, d->download_version);
        d->reported = true;
    }
}

void ClientObjectModel::server_status(const obj_id& id, obj_version server_version)
{
    if (ClientObjectInfo* d = get_data(id))
        d->server_version = server_version;
}

std::vector<CmdObjectStatus::ClientInfo> ClientObjectModel::client_status()
{
    std::vector<CmdObjectStatus::ClientInfo> status;
    status.reserve(_object_infos.size());
    client_status([&](const obj_id& id, obj_version client, obj_version download) {
        status.emplace_back(id, client.value(), download.value());
    });
    return status;
}

void ClientObjectModel::server_status(const std::vector<ResponseObjectStatus::ServerInfo>& status)
{
    for (const ResponseObjectStatus::ServerInfo& s : status)
        server_status(s.id, obj_version(s.server_version));
}

} // namespace trel
