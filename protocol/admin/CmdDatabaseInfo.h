#pragma once
// A request for database information that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdDatabaseInfo : public CmdSessionBase {
public:
    static cls<CmdDatabaseInfo> kmv_class; // "trel::CmdDatabaseInfo"
    static void kmv_class_init(cls<CmdDatabaseInfo>& c);

    // Every member empty; the reader fills them.
    CmdDatabaseInfo();
    explicit CmdDatabaseInfo(const ref<DBSession>& session);
    ~CmdDatabaseInfo() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
