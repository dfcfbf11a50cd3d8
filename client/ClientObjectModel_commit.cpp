// Which objects a commit sends, and when they count as sent.

#include <boost/container/small_vector.hpp>

#include "catalogue/name_types.h"
#include "client/ClientObjectModel.h"
#include "error/server_exceptions.h"
#include "rfx/containers/kept_room.h"
#include "rfx/objects/reference_walk.h"
#include "srl/bin/srl_bin_delayed_writer.h"
#include "srl/object_meta.h"

namespace trel {

namespace {

// The work lists a commit's walk keeps for the next: room for this many
// references stays (64 KiB each).
constexpr std::size_t kept_walk_room = 4096;

} // namespace

void ClientObjectModel::shallow_references(found_set& found, std::vector<obj_ref>& work)
{
    // One walk over everything reachable from the starting objects, each
    // object visited once however many starting objects or paths lead to it:
    // a commit of a long chain or of a graph full of cycles costs time in
    // proportion to the objects and links reached.
    visited_set visited;
    std::vector<obj_ref>& stack = _walk_stack;
    std::vector<obj_ref>& direct = _walk_direct;
    empty_keeping_room(stack, kept_walk_room);
    empty_keeping_room(direct, kept_walk_room);
    while (!work.empty()) {
        const obj_ref start = work.back();
        work.pop_back();
        if (found.contains(start))
            continue;
        found.insert(start);
        walk_from(start, found, visited, stack, direct);
    }
    empty_keeping_room(stack, kept_walk_room);
    empty_keeping_room(direct, kept_walk_room);
}

void ClientObjectModel::walk_from(const obj_ref& start, found_set& found, visited_set& visited,
                                  std::vector<obj_ref>& stack, std::vector<obj_ref>& direct)
{
    stack.push_back(start.get_concrete_ref());
    while (!stack.empty()) {
        const obj_ref p = stack.back();
        stack.pop_back();
        if (!p.ptr() || !visited.insert(p.ptr()))
            continue;
        // A recorded object goes along when it is pending; the walk passes
        // through the others to what lies beyond. An object the model meets
        // for the first time is recorded, marked changed and goes along
        // (one lookup tells both).
        bool made = false;
        obj_info* info = _objects.object_info(p, made);
        if (!made) {
            const ClientObjectInfo* d = get_data(info);
            if (d && d->pending)
                found.insert(p);
        } else {
            updated(info);
            found.insert(p);
        }
        references_object(p, direct, walk_refs | walk_pointers);
        for (const obj_ref& r : direct)
            if (!visited.contains(r.ptr()))
                stack.push_back(r);
        direct.clear();
    }
}

void ClientObjectModel::send_confirmed(const std::function<void()>& send)
{
    // Objects count as sent only once the server accepted them: a refused
    // commit leaves them pending, so that a later commit sends them again.
    _sent.clear();
    try {
        send();
    } catch (const exception_concurrent_update&) {
        // Another client's commit came first. The refused change must not
        // be sent again over it: the objects the server holds count as
        // unchanged and behind the server, so that the next read of each
        // takes the server's copy and a retry starts from there. New objects
        // stay to be sent.
        _sent.for_each([](ClientObjectInfo* d, const sent_record&) {
            if (d->stored) {
                d->behind = true;
                d->pending = false;
                d->client_version = d->download_version;
            }
        });
        _sent.clear();
        throw;
    } catch (...) {
        _sent.clear();
        throw;
    }
    _sent.for_each([](ClientObjectInfo* d, const sent_record& sent) {
        d->stored = true;
        d->download_version = sent.version;
        d->server_version = sent.version;
        d->digest = sent.digest;
        // Marked updated again while the commit was under way: it stays to
        // be sent.
        if (d->client_version == sent.marked) {
            d->pending = false;
            d->client_version = sent.version;
        }
    });
    _sent.clear();
}

void ClientObjectModel::record_prepared(const obj_ref& object, const record_digest& digest)
{
    if (ClientObjectInfo* d = get_data(_objects.object_info(object)))
        if (sent_record* sent = _sent.find(d))
            sent->digest = digest;
}

bool ClientObjectModel::of_own_list(const obj_info& info) const
{
    // Only a record this model keeps data for is surely of its list.
    return info.model == this && info.data;
}

void ClientObjectModel::record_prepared_listed(const obj_info& info, const record_digest& digest)
{
    if (!of_own_list(info))
        return record_prepared(info.object, digest);
    if (sent_record* sent = _sent.find(get_data(const_cast<obj_info*>(&info))))
        sent->digest = digest;
}

bool ClientObjectModel::changed_since_stored(const obj_info& info, const ClientObjectInfo& d)
{
    // Without a record to compare with, the object goes: a commit the
    // caller asked for stores it, at worst as it was.
    if (!d.stored || !d.digest.known() || !info.object.ptr())
        return true;
    try {
        srl_bin_delayed_writer writer(*this);
        writer.pre_ext(info.object, object_meta(info.id, d.client_version));
        return !(writer.digest(0) == d.digest);
    } catch (const std::exception&) {
        // The commit itself meets the failure and raises it.
        return true;
    }
}

const object_meta* ClientObjectModel::do_externalize_listed(const obj_info& info)
{
    if (!of_own_list(info))
        return do_externalize(info.object);
    return externalize_listed(const_cast<obj_info*>(&info));
}

const object_meta* ClientObjectModel::do_externalize(const obj_ref& object)
{
    return externalize_listed(_objects.object_info(object));
}

const object_meta* ClientObjectModel::externalize_listed(obj_info* info)
{
    ClientObjectInfo* d = get_data(info);
    if (!d)
        return nullptr;
    // A stored object goes out as the version after the one the server was
    // last known to hold, however often it was marked updated since: a
    // commit of another client in between holds that version already, and
    // the server refuses this one rather than let it overwrite that change.
    const obj_version version = d->stored ? obj_version(d->download_version.value() + 1) : d->client_version;
    *_sent.try_emplace(d, sent_record()).first = {version, d->client_version, record_digest()};
    _meta.id(info->id);
    _meta.version(version);
    return &_meta;
}

void ClientObjectModel::commit_p(std::vector<obj_ref>& objects)
{
    // The objects the caller named: each is stored when it differs from
    // what the server was last known to hold, whether or not it was marked
    // updated. The find-references rule consumes the list.
    const boost::container::small_vector<obj_ref, 4> named(objects.begin(), objects.end());
    // The found set and the list of records come from the last commit with
    // their room (a commit that fails leaves none: the next makes its own).
    found_set found = std::move(_commit_found);
    found.clear();
    _find_references(*this, _objects, found, std::move(objects));
    for (const obj_ref& r : named) {
        if (!r.ptr())
            continue;
        obj_info* info = _objects.object_info(r.get_concrete_ref());
        ClientObjectInfo* d = get_data(info);
        if (d && !d->pending && changed_since_stored(*info, *d))
            updated(info);
    }
    std::vector<obj_info*> infos = std::move(_commit_infos);
    infos.clear();
    infos.reserve(found.size());
    for (const obj_ref& r : found) {
        obj_info* info = _objects.object_info(r);
        const ClientObjectInfo* d = get_data(info);
        if (d && d->pending)
            infos.push_back(info);
    }
    // Sent also when nothing is pending: the server answers an empty commit.
    send_confirmed([&] { _client_if->commit(infos.cbegin(), infos.cend()); });
    if (found.bucket_count() <= kept_walk_room) {
        found.clear();
        _commit_found = std::move(found);
    }
    empty_keeping_room(infos, kept_walk_room);
    _commit_infos = std::move(infos);
}

void ClientObjectModel::commit(obj_info* info)
{
    std::vector<obj_ref> objects = std::move(_commit_named);
    objects.clear();
    if (info)
        objects.push_back(info->object);
    commit_p(objects);
    // The rule may have taken the list's room with it.
    empty_keeping_room(objects, kept_walk_room);
    _commit_named = std::move(objects);
}

void ClientObjectModel::commit(const std::vector<obj_info*>& infos)
{
    std::vector<obj_ref> objects;
    objects.reserve(infos.size());
    for (const obj_info* info : infos)
        if (info)
            objects.push_back(info->object);
    commit_p(objects);
}

void ClientObjectModel::commit_all()
{
    std::vector<obj_ref> objects;
    for (const ClientObjectInfo* d : _object_infos)
        if (d->pending)
            objects.push_back(d->info->object);
    commit_p(objects);
}

void ClientObjectModel::commit(const std::vector<internalized_instance>& instances) { _client_if->commit(instances); }

void ClientObjectModel::commit(obj_info* info, const object_name& name)
{
    commit(info);
    _client_if->name_map(name, info->id);
    _names[name.text()] = info;
}

void ClientObjectModel::updated_objects(std::set<obj_ref>& out)
{
    std::vector<obj_ref> objects;
    for (const ClientObjectInfo* d : _object_infos)
        if (d->pending)
            objects.push_back(d->info->object);
    found_set found;
    _find_references(*this, _objects, found, std::move(objects));
    out.insert(found.begin(), found.end());
}

Queue::QueueStatus ClientObjectModel::queue_push(const ref<Queue>& queue, obj_info* info)
{
    return queue_push(queue, std::vector<obj_info*>{info});
}

Queue::QueueStatus ClientObjectModel::queue_push(const ref<Queue>& queue, std::vector<obj_info*> infos)
{
    // A queued object goes with its contents as the program holds them: one
    // changed since it was last read or stored is sent, marked or not.
    for (obj_info* info : infos)
        if (ClientObjectInfo* d = info ? get_data(info) : nullptr; d && !d->pending && changed_since_stored(*info, *d))
            updated(info);
    // Everything reachable from each queued object, listed once per object
    // that reaches it; only the pending ones are sent. Objects new to the
    // model are recorded here but not marked updated.
    std::vector<obj_ref> reached;
    for (const obj_info* info : infos)
        if (info)
            references_of_type(info->object, reached, walk_refs | walk_pointers);
    std::vector<obj_info*> pending;
    pending.reserve(reached.size());
    for (const obj_ref& r : reached) {
        obj_info* info = _objects.object_info(r);
        const ClientObjectInfo* d = get_data(info);
        if (d && d->pending)
            pending.push_back(info);
    }
    Queue::QueueStatus status;
    send_confirmed(
        [&] { status = _client_if->queue_push(queue, infos.cbegin(), infos.cend(), pending.cbegin(), pending.cend()); });
    return status;
}

} // namespace trel
