// The commit request. Its records follow it on the stream as one library;
// the serializers it carries are taken into the database's registry (and
// stored) before the transaction takes its number, so that they are durable
// before any object that needs them and the store's commit of the
// database's own objects does not wait on this one. An in-process commit
// registers nothing. A client's commit to the server's own database is a
// change of the catalogue, checked before it is stored (catalogue_guard.h).

#include <algorithm>
#include <exception>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/server_exceptions.h"
#include "protocol/objects/CmdUpdateObjects.h"
#include "protocol/ResponseSuccess.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_config.h"
#include "server/DatabaseServer.h"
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

// A change of the catalogue is read whole before it is checked; none of a
// sound catalogue comes near this.
constexpr std::uint64_t largest_catalogue_change = std::uint64_t(64) << 20;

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
        if (db.is_server_db() && !db.own_session(session)) {
            store_catalogue_change(cmd, session, db, in, may_defer);
            return;
        }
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
    // A client's commit to the server's own database changes the catalogue:
    // its records are read whole first (within the same bounds as any
    // commit), checked against what no change of the catalogue may do, and
    // stored from memory, all under the server mutex, so that two changes
    // cannot together do what each alone may not.
    static void store_catalogue_change(Cmd& cmd, DBSession& session, ObjectDB& db, std::istream& in,
                                       bool may_defer)
    {
        auto& request = static_cast<CmdUpdateObjects&>(cmd);
        DatabaseServer* server = session.server() ? session.server()->database_server() : nullptr;
        std::string records;
        object_size count;
        object_size total;
        {
            ServerObjectModel scratch;
            srl_bin reader(scratch);
            if (!reader.read_header(in, count, total) || count.value() < 0 || total.value() < 0 ||
                std::uint64_t(total.value()) > db.cache().storage().capacity())
                throw exception_unexpected_object_in_stream();
            if (std::uint64_t(total.value()) > largest_catalogue_change) {
                char buffer[8192];
                for (std::uint64_t left = std::uint64_t(total.value()); left > 0;) {
                    in.read(buffer, std::streamsize(std::min<std::uint64_t>(left, sizeof buffer)));
                    if (in.gcount() <= 0)
                        throw exception_unexpected_object_in_stream();
                    left -= std::uint64_t(in.gcount());
                }
                const std::runtime_error refused(
                    fmt::format("A change of the catalogue of {} bytes is more than the server reads", total.value()));
                if (!may_defer)
                    throw refused;
                deferred = {&cmd, std::make_exception_ptr(refused)};
                return;
            }
            records.resize(std::size_t(total.value()));
            in.read(records.data(), std::streamsize(records.size()));
            if (std::uint64_t(in.gcount()) != records.size())
                throw exception_unexpected_object_in_stream();
        }
        std::unique_lock<std::recursive_mutex> lock;
        try {
            if (server) {
                lock = std::unique_lock(server->server_mutex());
                server->check_catalogue_change(
                    records, std::uint64_t(count.value()), db.object_types() ? &db.object_types()->srl_reg() : nullptr);
            }
        } catch (...) {
            if (!may_defer)
                throw;
            deferred = {&cmd, std::current_exception()};
            return;
        }
        std::string library;
        {
            std::ostringstream header;
            ServerObjectModel scratch;
            srl_bin writer(scratch);
            writer.write_header(header, count, total);
            library = header.str() + records;
        }
        records = {};
        std::istringstream buffered(std::move(library));
        try {
            db.cache().writer_entry(session, buffered, true);
            store(db, session, request, buffered);
        } catch (...) {
            if (!may_defer)
                throw;
            deferred = {&cmd, std::current_exception()};
            return;
        }
        // The store tells the server of changes to the objects it observes,
        // which are not all the catalogue's (users and database definitions
        // are reached by references): the catalogue is read again after
        // this request, whatever changed.
        if (server)
            server->objects_changed();
    }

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
