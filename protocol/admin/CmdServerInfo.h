#pragma once
// A request for server information that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdServerInfo : public CmdSessionBase {
public:
    static cls<CmdServerInfo> kmv_class; // "trel::CmdServerInfo"
    static void kmv_class_init(cls<CmdServerInfo>& c);

    // Every member empty; the reader fills them.
    CmdServerInfo();
    explicit CmdServerInfo(const ref<DBSession>& session);
    ~CmdServerInfo() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
