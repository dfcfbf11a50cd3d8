#pragma once
// Asks the server to drop a database by name.

#include "catalogue/name_types.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdDropDatabase : public CmdSessionBase {
public:
    static cls<CmdDropDatabase> kmv_class; // "trel::CmdDropDatabase"
    static void kmv_class_init(cls<CmdDropDatabase>& c);

    // Every member empty; the reader fills them.
    CmdDropDatabase();
    CmdDropDatabase(const ref<DBSession>& session, const database_name& objectmodelid);
    ~CmdDropDatabase() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const database_name& database() const;

private:
    // Reflected, in the order in which they travel.
    database_name _objectmodelid;
};

} // namespace trel
