// The commit request. Its records follow it on the stream as one library;
// the serializers it carries are taken into the database's registry (and
// stored) before the transaction takes its number, so that they are durable
// before any object that needs them and the store's commit of the
// database's own objects does not wait on this one. An in-process commit
// registers nothing.

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <typeinfo>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/ResponseSuccess.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_config.h"
#include "server/requests/objects/object_requests.h"
#include "srl/bin/srl_bin.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

namespace {

// After a refused intake: the library behind the request is read and
// dropped, as the store does after a refused commit, so that the next
// request on the connection starts in its place (true); a sender that
// stalls meanwhile is cut off by the connection's stall time. A header that
// is not one, or announces more than any database may hold, is left: the
// connection is out of step and the command loop closes it (false).
bool drop_commit_library(DBCache& store, std::istream& in)
{
    ServerObjectModel model;
    srl_bin reader(model);
    object_size count;
    object_size total;
    if (!reader.read_header(in, count, total) || count.value() < 0 || total.value() < 0 ||
        std::uint64_t(total.value()) > store.storage().capacity())
        return false;
    // Read, not ignore: ignore looks at the byte after the last one it
    // skips, and would wait for the next request to arrive.
    char buffer[8192];
    for (std::uint64_t left = std::uint64_t(total.value()); left > 0;) {
        in.read(buffer, std::streamsize(std::min<std::uint64_t>(left, sizeof buffer)));
        if (in.gcount() <= 0)
            return false;
        left -= std::uint64_t(in.gcount());
    }
    return bool(in);
}

// A commit refused while its records were read, after which the stream
// stands behind them: the failure is raised from execute, so that the turn
// answers it and the connection goes on. A failure that leaves the stream
// out of step is raised at once, and the command loop ends the connection.
// post_recv and execute of one turn run on the connection's thread.
struct deferred_failure {
    const Cmd* request = nullptr;
    std::exception_ptr failure;
};
thread_local deferred_failure deferred;

// The serializers the registry did not take are the request's to free, each
// once; the request then frees none. The model the request was read into
// forgets all of them: they are no longer part of the request.
void settle_serializers(CmdUpdateObjects& request, const std::set<const srl_bin_node_class*>& taken,
                        object_model& model)
{
    // A serializer stands once for every record of its class: each is
    // forgotten and freed once, and only after the last mention of it.
    std::set<srl_bin_node_class*> named;
    for (srl_bin_node_class* s : request.serializers())
        if (s)
            named.insert(s);
    for (srl_bin_node_class* s : named) {
        model.rmobj(obj_ref(srl_bin_node_class::kmv_class, s));
        if (!taken.contains(s))
            delete s;
    }
    request.serializers_handed_over();
}

// The request's serializers that the database's registry holds as its own.
std::set<const srl_bin_node_class*> held_by_registry(ObjectDB& db, const CmdUpdateObjects& request)
{
    std::set<const srl_bin_node_class*> held;
    std::lock_guard catalogue(db.catalogue_mutex());
    if (!db.object_types())
        return held;
    const srl_bin_reg& reg = db.object_types()->srl_reg();
    for (const srl_bin_node_class* s : request.serializers())
        if (s && reg.get_srl_no_reconnect(s->id()) == s)
            held.insert(s);
    return held;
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
        deferred = {};
        // The queue push answers from a handler of its own, which knows
        // nothing of a deferred failure: its failures are raised at once.
        const bool may_defer = typeid(cmd) == typeid(CmdUpdateObjects);
        std::set<const srl_bin_node_class*> taken;
        try {
            taken = db.recv_srl(session, request.serializers().cbegin(), request.serializers().cend());
        } catch (...) {
            // The intake may fail after the registry took some (storing the
            // catalogue failed): those are the registry's now, and only the
            // rest are the request's to free.
            settle_serializers(request, held_by_registry(db, request), model);
            if (drop_commit_library(db.cache(), in) && may_defer) {
                deferred = {&cmd, std::current_exception()};
                return;
            }
            throw;
        }
        settle_serializers(request, taken, model);
        try {
            db.cache().writer_entry(session, in, true);
        } catch (const exception_database_limits_exceeded&) {
            // The store dropped the announced records.
            if (!may_defer)
                throw;
            deferred = {&cmd, std::current_exception()};
            return;
        }
        try {
            store(db, session, request, in);
        } catch (...) {
            // The store reads or drops every announced byte before it
            // refuses a commit.
            if (!may_defer)
                throw;
            deferred = {&cmd, std::current_exception()};
        }
    }
    void post_recv_local(Cmd& cmd, object_model&, std::istream& in) override
    {
        auto& request = static_cast<CmdUpdateObjects&>(cmd);
        DBSession& session = session_of(request);
        ObjectDB& db = database_of(session);
        db.cache().writer_entry(session, in, true);
        store(db, session, request, in);
    }
    void execute(Cmd& cmd, const DBConnectionIf&) override
    {
        if (deferred.request == &cmd && deferred.failure) {
            const std::exception_ptr failure = deferred.failure;
            deferred = {};
            std::rethrow_exception(failure);
        }
        auto& request = static_cast<CmdUpdateObjects&>(cmd);
        request.store_response(new ResponseSuccess(request.session()));
    }
    void exit(Cmd& request) override
    {
        if (deferred.request == &request)
            deferred = {};
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().writer_exit(session);
    }

private:
    static void store(ObjectDB& db, DBSession& session, const CmdUpdateObjects& request, std::istream& in)
    {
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
