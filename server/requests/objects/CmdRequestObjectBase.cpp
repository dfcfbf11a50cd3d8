// The reader side that object, selection and queue requests hold from enter
// to exit, so that everything one turn sends comes from one snapshot.

#include "protocol/objects/CmdRequestObjectBase.h"
#include "store/LockFreeIndex.h"
#include "database/ObjectDB.h"
#include "server/requests/objects/object_requests.h"

namespace trel {

namespace {

class request_object_base_handler : public request_handler {
public:
    bool enter(Cmd& request, std::istream&) override
    {
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().reader_entry(session);
        return true;
    }
    void exit(Cmd& request) override
    {
        DBSession& session = session_of(static_cast<CmdSessionBase&>(request));
        database_of(session).cache().reader_exit(session);
    }
};

} // namespace

const handler_registration<CmdRequestObjectBase, request_object_base_handler> CmdRequestObjectBase_handler;

} // namespace trel
