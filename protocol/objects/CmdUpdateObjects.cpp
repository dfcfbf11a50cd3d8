/*
 * Builds a commit request in full inside its constructors: each object or instance adds its id to
 * _obj_ids and its record to the delayed writer in the same pass, then the serializers the peer
 * lacks are gathered from the writer. The reflected members hold only ids and serializers;
 * post_send later writes the prepared records behind them. A default-constructed request has no
 * writer, so it sends no records and reports zero sizes.
 */
#include "protocol/objects/CmdUpdateObjects.h"

#include "rfx/runtime/internalized_instance.h"
#include "rfx/objects/object_model.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/object_meta.h"

namespace trel {

cls<CmdUpdateObjects> CmdUpdateObjects::kmv_class{"trel::CmdUpdateObjects"};

void CmdUpdateObjects::kmv_class_init(cls<CmdUpdateObjects>& c)
{
    c.base<CmdSessionBase>();
    c.member(&CmdUpdateObjects::_obj_ids, "_obj_ids");
    c.member(&CmdUpdateObjects::_serializers, "_serializers");
}

// A null serializer counts as not held by the server.
bool srl_on_server::operator()(const srl_bin_node_class* s) const { return s && _peer->has(s->id()); }

bool CmdUpdateObjects::sortbyid::operator()(const internalized_instance* a, const internalized_instance* b) const
{
    return a->id() < b->id();
}

CmdUpdateObjects::CmdUpdateObjects() = default;

// _received starts as false in the building constructors, because their _serializers come from the
// writer and were not read from a stream.
CmdUpdateObjects::CmdUpdateObjects(object_model& model, const PeerDetails& peer, const ref<DBSession>& session,
                                   const obj_info* object)
    : CmdSessionBase(session), _objects{object}, _writer(std::in_place, model), _received(false)
{
    pre_ext(model, peer);
}

CmdUpdateObjects::CmdUpdateObjects(object_model& model, const PeerDetails& peer, const ref<DBSession>& session,
                                   const std::vector<const obj_info*>& objects)
    : CmdSessionBase(session), _objects(objects), _writer(std::in_place, model), _received(false)
{
    pre_ext(model, peer);
}

// _objects stays empty in this form, so objects() lists nothing for run-time instances.
CmdUpdateObjects::CmdUpdateObjects(object_model& model, const PeerDetails& peer, const ref<DBSession>& session,
                                   const std::vector<internalized_instance>& instances)
    : CmdSessionBase(session), _writer(std::in_place, model), _received(false)
{
    std::vector<const internalized_instance*> sorted;
    sorted.reserve(instances.size());
    for (const internalized_instance& i : instances)
        sorted.push_back(&i);
    // Stability decides which duplicate survives: ids 7 (first), 3, 7 (second) sort to 3, 7
    // (first), 7 (second), and unique then keeps 3 and 7 (first). Sorting pointers leaves the
    // caller's vector untouched.
    std::stable_sort(sorted.begin(), sorted.end(), sortbyid());
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const internalized_instance* a, const internalized_instance* b) {
                                 return a->id() == b->id();
                             }),
                 sorted.end());
    pre_ext(peer, sorted);
}

CmdUpdateObjects::~CmdUpdateObjects() { _received.free(_serializers); }

// Id and record are added in the same turn of the loop, which keeps _obj_ids and the records in
// step; a repeated object yields a repeated id and a repeated record.
void CmdUpdateObjects::pre_ext(object_model& model, const PeerDetails& peer)
{
    _obj_ids.reserve(_objects.size());
    for (const obj_info* info : _objects) {
        _obj_ids.push_back(info->id);
        // The version the client's model writes the object under.
        const object_meta* written = model.do_externalize_listed(*info);
        // When the model returns no meta for the object, the record gets a default obj_version.
        const object_meta meta(info->id, written ? written->version() : obj_version());
        _writer->pre_ext(info->object, meta);
        // The digest is that of the record just prepared, hence the last index: after the third
        // record the count is 3 and the index 2. It must be read before the next pre_ext adds
        // another.
        if (model.wants_body_digests())
            model.record_prepared_listed(*info, _writer->digest(std::size_t(_writer->object_count() - 1)));
    }
    collect_serializers(peer);
}

void CmdUpdateObjects::pre_ext(const PeerDetails& peer, const std::vector<const internalized_instance*>& instances)
{
    _obj_ids.reserve(instances.size());
    for (const internalized_instance* i : instances) {
        _obj_ids.push_back(i->id());
        _writer->pre_ext(*i);
    }
    collect_serializers(peer);
}

// Has to run after the last record is prepared, since it walks the writer's serializers. Their
// order is kept and repeats are not removed here.
void CmdUpdateObjects::collect_serializers(const PeerDetails& peer)
{
    const srl_on_server on_server(peer);
    for (auto it = _writer->srl_b(); it != _writer->srl_e(); ++it)
        if (!on_server(*it))
            _serializers.push_back(const_cast<srl_bin_node_class*>(*it));
}

// The span only views the writer's own list, so it must not outlive the request.
std::span<const srl_bin_node_class* const> CmdUpdateObjects::record_serializers() const
{
    if (!_writer)
        return {};
    return {_writer->srl_b(), _writer->srl_e()};
}

void CmdUpdateObjects::execute(const DBConnectionIf& connection) { execute_with(kmv_class, connection); }

// The model is not needed, as the records were prepared at construction.
void CmdUpdateObjects::post_send(object_model&, std::ostream& out) const
{
    if (_writer)
        _writer->write_all(out);
}

void CmdUpdateObjects::post_recv(object_model& model, std::istream& in) { post_recv_with(kmv_class, model, in); }
void CmdUpdateObjects::post_recv_local(object_model& model, std::istream& in)
{
    post_recv_local_with(kmv_class, model, in);
}
void CmdUpdateObjects::enter(std::istream& in) { enter_with(kmv_class, in); }
void CmdUpdateObjects::exit() { exit_with(kmv_class); }
session_needs CmdUpdateObjects::needs() const { return session_needs::database; }
// True even for a request without a writer, for which post_send writes nothing.
bool CmdUpdateObjects::sends_trailing_data() const { return true; }

long CmdUpdateObjects::total_size() const { return _writer ? _writer->total_size() : 0; }
long CmdUpdateObjects::object_count() const { return _writer ? _writer->object_count() : 0; }

} // namespace trel
