#pragma once
// The base of every request that names its session: all but
// CmdCreateSession. "_session" is the first field of the body.

#include "protocol/Cmd.h"
#include "rfx/objects/ref.h"
#include "server/types/DBSession.h"

namespace trel {

class CmdSessionBase : public Cmd {
public:
    static cls<CmdSessionBase> kmv_class; // "trel::CmdSessionBase"
    static void kmv_class_init(cls<CmdSessionBase>& c);

    // Empty session: the null id, no live object.
    CmdSessionBase();
    // A copy of the client's session reference, listed like any copy.
    explicit CmdSessionBase(const ref<DBSession>& session);
    ~CmdSessionBase() override;

    // "_session" itself: a copy would be listed and delisted again.
    const ref<DBSession>& session() const;
    // Server: binds "_session" to the live session of the given reference
    // (nothing is loaded), keeping the id that was read; with no live
    // session the cached pointer is null. Marked up to date either way.
    void session(const ref<DBSession>& live);

private:
    ref<DBSession> _session;
};

} // namespace trel
