#pragma once
// A request for renaming a database that the server does not carry out: it answers with
// exception_not_yet_implemented whose text is the class name. Both ends know the class so that
// either can read it.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdRenameDatabase : public CmdSessionBase {
public:
    static cls<CmdRenameDatabase> kmv_class; // "trel::CmdRenameDatabase"
    static void kmv_class_init(cls<CmdRenameDatabase>& c);

    // Every member empty; the reader fills them.
    CmdRenameDatabase();
    explicit CmdRenameDatabase(const ref<DBSession>& session);
    ~CmdRenameDatabase() override;
    void execute(const DBConnectionIf& connection) override;
};

} // namespace trel
