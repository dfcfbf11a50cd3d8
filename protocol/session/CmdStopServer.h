#pragma once
// Starts the orderly shutdown of the server and answers at once.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdStopServer : public CmdSessionBase {
public:
    static cls<CmdStopServer> kmv_class; // "trel::CmdStopServer"
    static void kmv_class_init(cls<CmdStopServer>& c);

    // Every member empty; the reader fills them.
    CmdStopServer();
    explicit CmdStopServer(const ref<DBSession>& session);
    ~CmdStopServer() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;
};

} // namespace trel
