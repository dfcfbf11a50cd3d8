// A description of the database's indices that the filter selects, owned by
// the reply that carries it. Reading the indices needs a login only.

#include "protocol/indices/CmdListIndices.h"

#include "protocol/ResponseFailed.h"
#include "protocol/indices/ResponseIndices.h"
#include "protocol/message_handlers.h"
#include "database/DBConnectionIf.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"
#include "server/types/DBSession.h"
#include "server/types/index_desc.h"

namespace trel {

namespace {

class list_indices_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdListIndices&>(cmd);
        DBSession& session = *connection.session();
        if (!session.authenticated()) {
            request.store_response(new ResponseFailed(request.session()));
            return;
        }
        std::unique_ptr<indices> listing = database_of(session).index_data(request.filter());
        request.store_response(new ResponseIndices(request.session(), listing.release()));
    }
};

const handler_registration<CmdListIndices, list_indices_handler> CmdListIndices_handler;

} // namespace

} // namespace trel
