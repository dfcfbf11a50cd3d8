// A query: a set expression fills the session's record of its last
// selection and is answered with the first batch; a count expression is
// answered with its number and leaves the record empty.

#include <cstdint>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "protocol/queries/CmdSelectObjects.h"
#include "protocol/queries/ResponseCount.h"
#include "protocol/ResponseFailed.h"
#include "query/Count.h"
#include "query/Expression.h"
#include "server/requests/objects/object_requests.h"
#include "server/requests/queries/select_batches.h"
#include "database/SessionServer.h"
#include "server/DatabaseServer.h"
#include "server/connection_limits.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

// The server's cap on a session's unfetched ids; the default for a session
// of no database server.
std::uint64_t unfetched_cap(const DBSession& session)
{
    const DatabaseServer* server = session.server() ? session.server()->database_server() : nullptr;
    return server ? server->limits().max_unfetched : connection_limits::default_max_unfetched;
}

class select_objects_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdSelectObjects&>(cmd);
        DBSession& session = *connection.session();
        Expression* expression = request.expression();
        auto* set = dynamic_cast<SetExpression*>(expression);
        auto* count = dynamic_cast<Count*>(expression);
        auto* count_all = dynamic_cast<CountAll*>(expression);
        // Only a selection or a count is a query; anything else (no tree, a
        // constant, a field) is refused before it changes anything.
        if (!set && !count && !count_all) {
            request.store_response(new ResponseFailed(request.session()));
            return;
        }
        // A selection whose batches paging cannot serve is refused before
        // the session's last result is replaced.
        if (set && !pages(request.return_type()))
            throw std::invalid_argument("invalid return type");
        trace_expression(typeid(CmdSelectObjects), session, *expression);
        query_result& result = pending_result_of(session);
        result.clear();
        expression->execute(connection);
        if (set) {
            const std::uint64_t cap = unfetched_cap(session);
            const auto n = std::uint64_t(std::distance(set->lower_bound(), set->upper_bound()));
            if (n > cap)
                throw std::length_error(fmt::format("A selection of {} objects is more than a session may keep for "
                                                    "its client to fetch ({}): select fewer, or page with a limit "
                                                    "and an offset",
                                                    n, cap));
            result.assign(set->lower_bound(), set->upper_bound());
            hand_out_batch(request, connection);
            return;
        }
        const std::uint64_t n = count ? count->found_count() : count_all->found_count();
        request.store_response(new ResponseCount(request.session(), n));
    }
};

} // namespace

const handler_registration<CmdSelectObjects, select_objects_handler> CmdSelectObjects_handler;

} // namespace trel
