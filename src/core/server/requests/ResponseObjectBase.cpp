// Behind every reply of the object family: the stored records of the listed
// objects, copied from the data file as they lie there, in ascending id
// order, at the snapshot the request holds.

#include <string>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/ResponseObjectBase.h"
#include "src/core/server/LockFreeIndex.h"
#include "src/core/server/ObjectDB.h"
#include "src/core/server/requests/object_requests.h"

namespace trel {

namespace {

class response_object_base_handler : public response_handler {
public:
    void post_send(const Response& response, object_model&, std::ostream& out) override
    {
        const auto& reply = static_cast<const ResponseObjectBase&>(response);
        DBSession& session = session_of(reply);
        if (Log::trace.active()) {
            const ref<DBSession> named = reply.session();
            Log::trace(LogEntrySession(typeid(ResponseObjectBase), named, "post_send() send objects: "));
            std::string list;
            for (const obj_id& id : reply.ids())
                (list += static_cast<std::string>(id)) += '\n';
            Log::trace(LogEntrySession(typeid(ResponseObjectBase), named, list));
        }
        database_of(session).cache().send_objects(session, reply.ids(), out);
    }
};

} // namespace

const handler_registration<ResponseObjectBase, response_object_base_handler> ResponseObjectBase_handler;

} // namespace trel
