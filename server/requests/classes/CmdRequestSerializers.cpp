// The serializers of the session's database under the ids asked for, in the
// order asked; ids the database does not hold are left out. Sent on a short
// second connection, so the session is the one the request names.

#include <utility>
#include <vector>

#include "protocol/classes/CmdRequestSerializers.h"
#include "protocol/classes/ResponseSerializer.h"
#include "error/server_exceptions.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_config.h"
#include "server/requests/objects/object_requests.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

namespace {

class request_serializers_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf&) override
    {
        auto& request = static_cast<CmdRequestSerializers&>(cmd);
        DBSession& session = session_of(request);
        ObjectDB::ObjectTypes* types = database_of(session).object_types();
        if (!types)
            throw exception_objectmodel_not_found();
        const srl_bin_reg& reg = types->srl_reg();
        std::vector<srl_bin_node_class*> found;
        found.reserve(request.serializer_ids().size());
        // Handed out as the registry keeps them: the reply neither copies
        // nor reconnects them, and frees none.
        for (const srl_id& id : request.serializer_ids())
            if (srl_bin_node_class* s = reg.get_srl_no_reconnect(id))
                found.push_back(s);
        request.store_response(new ResponseSerializer(request.session(), std::move(found)));
    }
};

} // namespace

const handler_registration<CmdRequestSerializers, request_serializers_handler> CmdRequestSerializers_handler;

} // namespace trel
