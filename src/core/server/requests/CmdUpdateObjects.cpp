// The commit request. Its records follow it on the stream as one library;
// the serializers it carries are taken into the database's registry (and
// stored) before the transaction takes its number, so that they are durable
// before any object that needs them and the store's commit of the
// database's own objects does not wait on this one. An in-process commit
// registers nothing.

#include <set>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "protocol/CmdUpdateObjects.h"
#include "protocol/ResponseSuccess.h"
#include "src/core/server/LockFreeIndex.h"
#include "src/core/server/ObjectDB.h"
#include "src/core/server/requests/object_requests.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/srl_bin_node_class.h"

namespace trel {

namespace {

// After a refused intake: the library behind the request is read and
// dropped, as the store does after a refused commit, so that the next
// request on the connection starts in its place. A header that is not one,
// or announces more than the database may hold, is left: the connection is
// out of step and the command loop closes it.
void drop_commit_library(DBCache& store, std::istream& in)
{
    ServerObjectModel model;
    srl_bin reader(model);
    object_size count;
    object_size total;
    if (!reader.read_header(in, count, total) || total.value() < 0 ||
        std::uint64_t(total.value()) > store.data_limit())
        return;
    in.ignore(total.value());
}

// The serializers the registry did not take are the request's to free, each
// once; the request then frees none. The model the request was read into
// forgets all of them: they are no longer part of the request.
void settle_serializers(CmdUpdateObjects& request, const std::set<const srl_bin_node_class*>& taken,
                        object_model& model)
{
    // A serializer listed more than once (one entry per object of its class)
    // is one object: it is forgotten and freed on its first entry only.
    std::set<const srl_bin_node_class*> seen;
    for (srl_bin_node_class* s : request.serializers()) {
        if (!s || !seen.insert(s).second)
            continue;
        model.rmobj(obj_ref(srl_bin_node_class::kmv_class, s));
        if (!taken.contains(s))
            delete s;
    }
    request.serializers_handed_over();
}

class update_objects_handler : public request_handler {
public:
    // The writer side is entered once the records are about to be read, in
    // post_recv; exit always leaves it.
    bool enter(Cmd& request, std::istream&) override
    {
        database_of(session_of(static_cast<CmdSessionBase&>(request)));
        return true;
    }
    void post_recv(Cmd& cmd, object_model& model, std::istream& in) override
    {
        auto& request = static_cast<CmdUpdateObjects&>(cmd);
        DBSession& session = session_of(request);
        ObjectDB& db = database_of(session);
        std::set<const srl_bin_node_class*> taken;
        try {
            taken = db.recv_srl(session, request.serializers().cbegin(), request.serializers().cend());
        } catch (...) {
            drop_commit_library(db.cache(), in);
            throw;
        }
        settle_serializers(request, taken, model);
        commit(db, session, request, in);
    }
    void post_recv_local(Cmd& cmd, object_model&, std::istream& in) override
    {
        auto& request = static_cast<CmdUpdateObjects&>(cmd);
        DBSession& session = session_of(request);
        commit(database_of(session), session, request, in);
    }
    void execute(Cmd& cmd, const DBConnectionIf&) override
    {
        auto& request = static_cast<CmdUpdateObjects&>(cmd);
        request.store_response(new ResponseSuccess(request.session()));
    }
    void exit(Cmd& request) override
    {
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().writer_exit(session);
    }

private:
    static void commit(ObjectDB& db, DBSession& session, const CmdUpdateObjects& request, std::istream& in)
    {
        db.cache().writer_entry(session, in, true);
        if (db.own_session(session)) {
            // The database's configuration objects are never indexed.
            ObjectDB::own_commit_scope own(db);
            db.cache().commit(session, request.ids(), in);
        } else {
            db.cache().commit(session, request.ids(), in);
        }
    }
};

} // namespace

const handler_registration<CmdUpdateObjects, update_objects_handler> CmdUpdateObjects_handler;

} // namespace trel
