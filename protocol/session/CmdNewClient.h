#pragma once
// Registers the session's client with its database, which gives the client record an index.
// Answered by ResponseNewClient.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdNewClient : public CmdSessionBase {
public:
    static cls<CmdNewClient> kmv_class; // "trel::CmdNewClient"
    static void kmv_class_init(cls<CmdNewClient>& c);

    // Every member empty; the reader fills them.
    CmdNewClient();
    explicit CmdNewClient(const ref<DBSession>& session);
    ~CmdNewClient() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
