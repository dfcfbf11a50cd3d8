#pragma once
// Sets the cancel flag of a session that may be busy on its own connection; sent on a short second
// connection. Answered by ResponseInterrupted.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdInterruptCommand final : public CmdSessionBase {
public:
    static cls<CmdInterruptCommand> kmv_class; // "trel::CmdInterruptCommand"
    static void kmv_class_init(cls<CmdInterruptCommand>& c);

    // Every member empty; the reader fills them.
    CmdInterruptCommand();
    explicit CmdInterruptCommand(const ref<DBSession>& session);
    ~CmdInterruptCommand() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
