#pragma once
// Makes a client record the session's own again. Registered and answered, but no client sends it.

#include "client/types/DBClient.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdUseExistingClient : public CmdSessionBase {
public:
    static cls<CmdUseExistingClient> kmv_class; // "trel::CmdUseExistingClient"
    static void kmv_class_init(cls<CmdUseExistingClient>& c);

    // Every member empty; the reader fills them.
    CmdUseExistingClient();
    CmdUseExistingClient(const ref<DBSession>& session, const ref<DBClient>& client);
    ~CmdUseExistingClient() override;
    void execute(const DBConnectionIf& connection) override;

    ref<DBClient> client() const;

private:
    // Reflected, in the order in which they travel.
    ref<DBClient> _client;
};

} // namespace trel
