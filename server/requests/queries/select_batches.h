#pragma once
// What the select, fetch and delete requests share: the session's record of
// its last selection, who a batch is held for, the batch size a request may
// have, and the step that hands the next batch out in the form the request
// asks for.

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "server/types/query_result.h"

namespace trel {

class CmdDeleteBase;
class CmdSelectBase;
class Expression;
class DBConnection;
class DBConnectionIf;
class DBSession;
class ObjectDB;
class ReturnType;

// The session's record; an in-process session keeps none and is refused
// with exception_objectmodel_not_found.
query_result& pending_result_of(DBSession& session);

// The connection the session is bound to, as the holder of a batch; the
// empty holder for a session bound to none.
query_result::holder holder_of(const DBSession& session);

// The settled record of the session: a batch held for its current
// connection was received and leaves the record first.
query_result& settled_result_of(DBSession& session);

// The number of ids the next batch takes: the batch-size field of the fetch
// options (bits 0 to 23), 0 meaning the database's reply limit and 0xFFFFFF
// every id left. An explicit size, and "every id", are bounded by the
// database's greatest reply (max_selectresponse_size ids), so that one reply
// never grows past what the database allows; the rest stays to fetch.
std::uint64_t batch_size(std::uint64_t field, std::uint64_t left, const ObjectDB& db);

// Whether paging serves the code: Object, ObjectId, Meta and ExtNode.
bool pages(const ReturnType& type);

// Holds the next batch of the session's record and stores the reply that
// carries it. The batch stays in the record until the connection's next
// query request, so a reply that is refused or lost takes nothing away.
// A return type paging does not serve is refused before anything is held.
// On a served connection a batch of objects is answered with what was
// looked up ahead when that is the same batch in the same form at the same
// snapshot, and one that leaves ids to fetch asks for the next to be looked
// up ahead.
void hand_out_batch(CmdSelectBase& request, const DBConnectionIf& connection);

// Run by the command loop once a reply went out, with the session's turn
// held: when the last batch asked for it, looks the next batch up (the ids
// it would take, widened, and the store's entries of their records, at a
// snapshot of its own) into the connection's batch_ahead, unless it has
// more than limit records. Nothing is kept when the session is interrupted
// or stopping, or on any failure: the fetch then makes the batch itself,
// and meets the failure as it would have.
void read_next_batch_ahead(DBSession& session, const DBConnection& connection, std::uint64_t limit);

// Deletes every id left in the session's settled record, in transactions of
// erase_batch ids, and stores a ResponseCount with their number. An
// interrupt or a stop between two transactions ends it with
// exception_operation_cancelled. The ids leave the record only once the
// store deleted them: after a refusal the ids not deleted are still there.
constexpr std::size_t erase_batch = 4096;
void erase_pending(CmdDeleteBase& request, const DBConnectionIf& connection);

// Writes the trace line that names the class of the expression a request runs.
void trace_expression(const std::type_info& reporter, DBSession& session, const Expression& expression);

} // namespace trel
