#pragma once
// The base of every reply: "_session" is the first field of every reply's
// body. The client reads every reply through this class's descriptor, so a
// reply outside this tree cannot be received.

#include "protocol/Response.h"
#include "rfx/objects/ref.h"
#include "server/types/DBSession.h"

namespace trel {

class ResponseSessionBase : public Response {
public:
    static cls<ResponseSessionBase> kmv_class; // "trel::ResponseSessionBase"
    static void kmv_class_init(cls<ResponseSessionBase>& c);

    ResponseSessionBase();
    explicit ResponseSessionBase(const ref<DBSession>& session);
    ~ResponseSessionBase() override;

    // "_session" itself: the client takes its session from the reply to
    // CmdCreateSession.
    const ref<DBSession>& session() const;

private:
    ref<DBSession> _session;
};

} // namespace trel
