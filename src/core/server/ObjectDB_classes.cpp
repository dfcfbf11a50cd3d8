// Serializer intake: the serializers clients send with their commits, taken
// into the database's own registry and stored with its class catalogue.

#include <array>
#include <string>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "src/core/server/LockFreeIndex.h"
#include "src/core/server/ObjectDB.h"
#include "src/core/server/ObjectDB_DOMInterface.h"
#include "src/core/server/ObjectDB_config.h"
#include "src/core/server/local_odb.h"
#include "srl/bin/srl_bin_node_class.h"
#include "srl/srl_exceptions.h"

namespace trel {

namespace {

void session_trace(DBSession& session, const std::string& text)
{
    if (Log::trace.active())
        Log::trace(LogEntrySession(typeid(ObjectDB), ref<DBSession>(&session), text));
}

// A tree from a peer is served only when it is well formed and its id is the
// one its own tree gives: a forged id would file a tree under the id of
// another class's form, and the objects stored with it would be read with
// the wrong layout.
void check_received(const srl_bin_node_class* s)
{
    if (!s)
        throw exception_read_failed("a missing serializer in a commit");
    s->check_tree();
    std::array<std::uint8_t, srl_id::size> digest{};
    s->calc_hash(s->class_id(), digest.data());
    if (!(srl_id(digest) == s->id()))
        throw exception_read_failed("serializer id " + static_cast<std::string>(s->id()) +
                                    " does not match its tree (class " + s->class_id().text() + ")");
}

} // namespace

std::set<const srl_bin_node_class*> ObjectDB::recv_srl(DBSession& session,
                                                        std::vector<srl_bin_node_class*>::const_iterator first,
                                                        std::vector<srl_bin_node_class*>::const_iterator last)
{
    std::set<const srl_bin_node_class*> taken;
    if (first == last)
        return taken;
    // Every tree is checked before any is registered: a refused intake
    // leaves the registry and the stored catalogue as they were.
    for (auto it = first; it != last; ++it)
        check_received(*it);

    std::lock_guard catalogue(_catalogue_mutex);
    if (!_object_types)
        return taken;
    srl_bin_reg& reg = _object_types->srl_reg();
    for (auto it = first; it != last; ++it) {
        srl_bin_node_class* s = *it;
        session_trace(session, "Adding serializer " + static_cast<std::string>(s->id()));
        if (reg.add(s))
            taken.insert(s);
    }
    local_odb& dom = *_dom_interface->dom();
    dom.updated(obj_ref(&ObjectTypes::kmv_class, _object_types));
    dom.updated(obj_ref(&Indices::kmv_class, _indices));
    _indices->pre_externalize(*this, TransactionId(_cache->snapshot_txid() + 1));
    dom.commit(obj_ref(&ObjectTypes::kmv_class, _object_types));
    session_trace(session, "Index and serializers committed ");
    _indices->post_externalize();
    session_trace(session, "Index post externalize");
    return taken;
}

} // namespace trel
