// Erase by query: the expression fills the session's record of its last
// selection, then everything in it is deleted in one transaction (the
// writer side is CmdDeleteBase's).

#include "protocol/objects/CmdDeleteObjects.h"
#include "protocol/ResponseFailed.h"
#include "query/Expression.h"
#include "server/requests/objects/object_requests.h"
#include "server/requests/queries/select_batches.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

class delete_objects_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdDeleteObjects&>(cmd);
        SetExpression* expression = request.expression();
        // No tree: refused before it changes anything.
        if (!expression) {
            request.store_response(new ResponseFailed(request.session()));
            return;
        }
        DBSession& session = *connection.session();
        trace_expression(typeid(CmdDeleteObjects), session, *expression);
        query_result& result = pending_result_of(session);
        result.clear();
        expression->execute(connection);
        result.assign(expression->lower_bound(), expression->upper_bound());
        erase_pending(request, connection);
    }
};

} // namespace

const handler_registration<CmdDeleteObjects, delete_objects_handler> CmdDeleteObjects_handler;

} // namespace trel
