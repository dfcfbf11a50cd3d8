#include "server/requests/queries/select_batches.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "catalogue/ServerDefinition.h"
#include "catalogue/fetch_options.h"
#include "error/Log.h"
#include "error/exception_text.h"
#include "error/LogEntrySession.h"
#include "error/server_exceptions.h"
#include "protocol/objects/CmdDeleteBase.h"
#include "protocol/queries/CmdSelectBase.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/ResponseFailed.h"
#include "protocol/queries/ResponseSelect.h"
#include "protocol/queries/ResponseSelectId.h"
#include "protocol/queries/ResponseSelectMeta.h"
#include "server/DBConnection.h"
#include "server/batch_ahead.h"
#include "index/IndexHost.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "store/object_tx_details.h"
#include "server/requests/objects/object_requests.h"
#include "database/session_log.h"
#include "query/Expression.h"
#include "server/types/DBSession.h"
#include "srl/bin/nodes/srl_bin_node_class.h"

namespace trel {

query_result& pending_result_of(DBSession& session)
{
    query_result* result = session.pending_result();
    if (!result)
        throw exception_objectmodel_not_found();
    return *result;
}

query_result::holder holder_of(const DBSession& session)
{
    const DBConnection* connection = session.connection();
    if (!connection)
        return {};
    return {connection, connection->port()};
}

query_result& settled_result_of(DBSession& session)
{
    query_result& result = pending_result_of(session);
    result.settle(holder_of(session));
    return result;
}

std::uint64_t batch_size(std::uint64_t field, std::uint64_t left, const ObjectDB& db)
{
    static const ServerDefinition::QueryConstraints defaults;
    const ServerDefinition::QueryConstraints* limits =
        db.definition() && db.definition()->query_constraints() ? db.definition()->query_constraints() : &defaults;
    if (field == 0)
        return std::min(limits->max_selectresponse_count, left);
    const std::uint64_t greatest = std::max<std::uint64_t>(limits->max_selectresponse_size, 1);
    const std::uint64_t wanted = field == fetch_options::all_results ? left : std::min(field, left);
    return std::min(wanted, greatest);
}

bool pages(const ReturnType& type)
{
    return type == ReturnType::Object() || type == ReturnType::ObjectId() || type == ReturnType::Meta() ||
           type == ReturnType::ExtNode();
}

namespace {

// One metadata record per id of the batch, in batch order, as the session's
// snapshot sees the objects: the version and transaction of the version it
// sees. The store keeps no access, creation, change or deletion times: those
// stay at the epoch, which clients show as not known.
std::vector<object_meta_data> meta_data_of(DBSession& session, ObjectDB& db, const std::vector<obj_id>& batch)
{
    std::vector<object_tx_details*> entries = db.cache().read_oi(session, batch);
    const std::uint64_t read = session.read_txid.load();
    std::vector<object_meta_data> records;
    records.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        object_tx_details* e = entries[i];
        const txinfo* version = e ? e->visible(read) : nullptr;
        if (!version)
            throw exception_unknown_objects(batch.begin() + std::ptrdiff_t(i), batch.begin() + std::ptrdiff_t(i) + 1);
        const object_location& at = version->location;
        const srl_bin_node_class* srl = db.index_host()->find_serializer(at.srl);
        const cls_id type = srl ? srl->class_id() : cls_id(static_cast<std::string>(at.srl));
        records.emplace_back(e->id, type, at.version, at.version, time_point{}, time_point{}, time_point{},
                             time_point{}, version->txid, at.deleted(),
                             std::vector<obj_id>(at.refs.begin(), at.refs.end()));
    }
    return records;
}

// The batch widened as its form asks comes sorted; a batch alone is in
// selection order, which is ascending too. Each id once.
void ascending_once(std::vector<obj_id>& records)
{
    if (!std::is_sorted(records.begin(), records.end()))
        std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
}

// The ids the batch after the held one would take: read off by holding both
// for a moment, then the held one alone again, for the same holder.
std::vector<obj_id> following_ids(query_result& result, std::uint64_t n, const query_result::holder& by)
{
    const std::uint64_t held = result.held();
    std::vector<obj_id> both = result.hold(held + n, by);
    result.hold(held, by);
    both.erase(both.begin(), both.begin() + std::ptrdiff_t(held));
    return both;
}

} // namespace

void hand_out_batch(CmdSelectBase& request, const DBConnectionIf& connection)
{
    const ReturnType type = request.return_type();
    // Refused before anything is held: the ids stay to be fetched.
    if (!pages(type))
        throw std::invalid_argument("invalid return type");
    DBSession& session = *connection.session();
    ObjectDB& db = database_of(session);
    query_result& result = settled_result_of(session);
    // A batch looked up ahead serves this request or none: any query
    // request lets it go.
    const auto* served = dynamic_cast<const DBConnection*>(&connection);
    std::unique_ptr<batch_ahead::page> ready;
    if (served) {
        batch_ahead& ahead = served->ahead();
        ready = std::move(ahead.kept);
        ahead.clear();
    }
    // A snapshot taken after the expression ran.
    db.cache().reader_entry(session);

    const std::uint64_t n = batch_size(request.options().count(), result.left(), db);
    std::vector<obj_id> batch = result.hold(n, holder_of(session));
    const ref<DBSession> named(request.session());
    try {
        if (type == ReturnType::ObjectId()) {
            request.store_response(new ResponseSelectId(named, batch, result.query_size(), result.unfetched()));
            return;
        }
        if (type == ReturnType::Meta()) {
            request.store_response(new ResponseSelectMeta(named, meta_data_of(session, db, batch),
                                                          result.query_size(), result.unfetched()));
            return;
        }
        // Object or ExtNode: the records of the batch, widened by what it
        // refers to, follow the reply in ascending id order. The widening
        // walks references: an interrupt before it still counts.
        session.check_cancel_flag();
        const batch_ahead::form asked{type.code(), request.options()._options};
        // What was looked up ahead is this reply's when it is this batch in
        // this form and nothing was committed since: the same snapshot gives
        // the same widening and the same records.
        if (ready && !(ready->asked == asked && ready->database == &db && ready->snapshot == session.read_txid.load() &&
                       ready->batch == batch))
            ready.reset();
        std::vector<obj_id> records;
        if (ready) {
            records = std::move(ready->records);
            // The records are copied from these entries as the reply goes
            // out, at this request's snapshot.
            session.looked_up = std::move(ready->entries);
            if (Log::trace.active())
                Log::trace(LogEntrySession(typeid(CmdSelectBase), logged_session(session),
                                           fmt::format("Batch of {} objects answered from what was looked up ahead",
                                                       batch.size())));
        } else {
            records = batch;
            widen_request(request, session, records, type == ReturnType::Object());
            ascending_once(records);
        }
        if (records.empty()) {
            request.store_response(new ResponseFailed(named));
            return;
        }
        auto* reply = new ResponseSelect(named, std::move(records), result.query_size(), result.unfetched());
        reply->selected_objects(batch);
        request.store_response(reply);
        if (served && result.unfetched() > 0)
            served->ahead().wanted = asked;
    } catch (...) {
        // Nothing went out: the batch stays to be fetched.
        result.release();
        if (served)
            served->ahead().clear();
        throw;
    }
}

void read_next_batch_ahead(DBSession& session, const DBConnection& connection, std::uint64_t limit)
{
    batch_ahead& ahead = connection.ahead();
    const std::optional<batch_ahead::form> wanted = std::exchange(ahead.wanted, std::nullopt);
    ahead.kept.reset();
    query_result* result = session.pending_result();
    ObjectDB* db = session.database();
    if (!wanted || limit == 0 || !result || !db || result->unfetched() == 0 || session.check_cancel_flag_no_throw())
        return;
    auto page = std::make_unique<batch_ahead::page>();
    page->asked = *wanted;
    page->database = db;
    const fetch_options options(wanted->options);
    page->batch = following_ids(*result, batch_size(options.count(), result->unfetched(), *db), holder_of(session));
    DBCache& store = db->cache();
    store.reader_entry(session);
    try {
        page->snapshot = session.read_txid.load();
        page->records = page->batch;
        if (ReturnType(char(wanted->type)) == ReturnType::Object() || options.references())
            store.collect_referenced_obj_ids(session, page->records);
        ascending_once(page->records);
        if (page->records.size() > limit)
            throw std::length_error(fmt::format("{} records are more than are looked up ahead", page->records.size()));
        // The widening keeps the entries it found when the batch refers to
        // nothing; otherwise they are looked up here.
        page->entries = std::move(session.looked_up);
        if (page->entries.size() != page->records.size())
            page->entries = store.read_oi(session, page->records);
    } catch (const std::exception& e) {
        store.reader_exit(session);
        if (Log::trace.active())
            Log::trace(LogEntrySession(typeid(CmdSelectBase), logged_session(session),
                                       std::string("Next batch not looked up ahead: ") + e.what()));
        return;
    }
    store.reader_exit(session);
    if (page->records.empty())
        return;
    if (Log::trace.active())
        Log::trace(LogEntrySession(typeid(CmdSelectBase), logged_session(session),
                                   fmt::format("Looked up the next batch ahead: {} objects, {} records",
                                               page->batch.size(), page->records.size())));
    ahead.kept = std::move(page);
}

void erase_pending(CmdDeleteBase& request, const DBConnectionIf& connection)
{
    DBSession& session = *connection.session();
    ObjectDB& db = database_of(session);
    query_result& result = settled_result_of(session);
    std::vector<obj_id> ids = result.hold(result.left(), holder_of(session));
    // Many ids go in transactions of erase_batch ids each: each one's index
    // upkeep is short, so other requests of the class get their turns, and
    // an interrupt or a stop ends the erase between two of them, with every
    // transaction either whole or not made.
    std::size_t done = 0;
    try {
        // An interrupt that came during the evaluation deletes nothing.
        session.check_cancel_flag();
        if (ids.empty())
            db.cache().erase(session, ids);
        while (done < ids.size()) {
            if (done > 0)
                session.check_cancel_flag();
            const std::size_t to = std::min(ids.size(), done + erase_batch);
            const std::vector<obj_id> batch(ids.begin() + std::ptrdiff_t(done), ids.begin() + std::ptrdiff_t(to));
            db.cache().erase(session, batch);
            done = to;
        }
    } catch (...) {
        result.release();
        // What was erased is gone: only the rest stays to be erased or fetched.
        if (done > 0) {
            result.take(done);
            if (Log::info.active())
                Log::info(LogEntrySession(typeid(CmdDeleteBase), logged_session(session),
                                          fmt::format("Erase ended after {} of {} objects", done, ids.size())));
        }
        throw;
    }
    result.take(ids.size());
    request.store_response(new ResponseCount(request.session(), ids.size()));
}

void trace_expression(const std::type_info& reporter, DBSession& session, const Expression& expression)
{
    if (Log::trace.active())
        Log::trace(LogEntrySession(reporter, logged_session(session),
                                   "Executing expression " + type_text(typeid(expression))));
}

} // namespace trel
