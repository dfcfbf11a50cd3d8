#pragma once
// The commit request. It carries the ids of the committed objects and the
// class serializers the server lacks; the objects follow it on the stream
// as one library of records, in the order of "_obj_ids", written by
// post_send. The records are prepared when the request is built, so the
// library header can announce their number and size.
//
// Client: the caller marks the objects as committed only after the server's
// success reply (objects() lists them); a refused commit leaves them
// pending.

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "client/types/PeerDetails.h"
#include "protocol/CmdSessionBase.h"
#include "protocol/received_serializers.h"
#include "rfx/objects/obj_id.h"
#include "rfx/objects/object_list.h"
#include "srl/bin/srl_bin_delayed_writer.h"

namespace trel {

class internalized_instance;
class srl_bin_node_class;

// Whether the server's peer details hold a serializer.
class srl_on_server {
public:
    explicit srl_on_server(const PeerDetails& peer) : _peer(&peer) {}
    bool operator()(const srl_bin_node_class* s) const;

private:
    const PeerDetails* _peer;
};

class CmdUpdateObjects : public CmdSessionBase {
public:
    static cls<CmdUpdateObjects> kmv_class; // "trel::CmdUpdateObjects"
    static void kmv_class_init(cls<CmdUpdateObjects>& c);

    // Ascending object ids, compared as unsigned 64-bit numbers.
    struct sortbyid {
        bool operator()(const obj_info* a, const obj_info* b) const { return a->id < b->id; }
        bool operator()(const internalized_instance* a, const internalized_instance* b) const;
    };

    // No objects, no writer.
    CmdUpdateObjects();
    // model: the client's object model, which gives each object's id and
    // version (do_externalize); peer: the server's peer details.
    CmdUpdateObjects(object_model& model, const PeerDetails& peer, const ref<DBSession>& session,
                     const obj_info* object);
    // The list as given: not sorted, repeats kept.
    CmdUpdateObjects(object_model& model, const PeerDetails& peer, const ref<DBSession>& session,
                     const std::vector<const obj_info*>& objects);
    // A range of obj_info*: ascending by id, each record once.
    template <class It>
    CmdUpdateObjects(object_model& model, const PeerDetails& peer, const ref<DBSession>& session, It first, It last)
        : CmdSessionBase(session), _objects(first, last), _writer(std::in_place, model), _received(false)
    {
        std::sort(_objects.begin(), _objects.end(), sortbyid());
        _objects.erase(std::unique(_objects.begin(), _objects.end()), _objects.end());
        pre_ext(model, peer);
    }
    // Run-time instances: ascending by id, one per id.
    CmdUpdateObjects(object_model& model, const PeerDetails& peer, const ref<DBSession>& session,
                     const std::vector<internalized_instance>& instances);
    // Frees the writer, and serializers read with the request that no
    // registry took.
    ~CmdUpdateObjects() override;

    void execute(const DBConnectionIf& connection) override;
    // Client: the library header and every prepared record.
    void post_send(object_model& model, std::ostream& out) const override;
    void post_recv(object_model& model, std::istream& in) override;
    void post_recv_local(object_model& model, std::istream& in) override;
    void enter(std::istream& in) override;
    void exit() override;
    session_needs needs() const override;
    bool sends_trailing_data() const override;

    const std::vector<obj_id>& ids() const { return _obj_ids; }
    const std::vector<srl_bin_node_class*>& serializers() const { return _serializers; }
    // Client: the serializer of every record, those the server holds too.
    std::span<const srl_bin_node_class* const> record_serializers() const;
    // Server: the registry has taken the received serializers over (or they
    // were freed); the request no longer names them, so nothing that walks
    // the request reaches one.
    void serializers_handed_over()
    {
        _received.release();
        _serializers.clear();
    }
    // Client: the committed objects, in record order.
    const std::vector<const obj_info*>& objects() const { return _objects; }
    // Client: the prepared records' bytes (header not counted) and number.
    long total_size() const;
    long object_count() const;

private:
    void pre_ext(object_model& model, const PeerDetails& peer);
    void pre_ext(const PeerDetails& peer, const std::vector<const internalized_instance*>& instances);
    // "_serializers": the writer's serializers, one per record, less those
    // the server holds.
    void collect_serializers(const PeerDetails& peer);

    // Reflected, in the order in which they travel.
    std::vector<obj_id> _obj_ids;
    std::vector<srl_bin_node_class*> _serializers;

    // Client only.
    std::vector<const obj_info*> _objects;
    // In place: a block of its own cost an allocation a commit. Writing
    // the records (post_send) moves its buffers on.
    mutable std::optional<srl_bin_delayed_writer> _writer;
    received_serializers _received;
};

} // namespace trel
