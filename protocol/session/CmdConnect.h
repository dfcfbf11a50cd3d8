#pragma once
// Connects a logged-in session to one database by name.

#include "catalogue/name_types.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdConnect : public CmdSessionBase {
public:
    static cls<CmdConnect> kmv_class; // "trel::CmdConnect"
    static void kmv_class_init(cls<CmdConnect>& c);

    // Every member empty; the reader fills them.
    CmdConnect();
    CmdConnect(const ref<DBSession>& session, const database_name& object_modelid);
    ~CmdConnect() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const database_name& database() const;

private:
    // Reflected, in the order in which they travel.
    database_name _object_modelid;
};

} // namespace trel
