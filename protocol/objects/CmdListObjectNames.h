#pragma once
// Asks for every name of the database's name map with the id it names; the
// reply is a ResponseObjectNames. A backup takes the names with the objects.

#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdListObjectNames : public CmdSessionBase {
public:
    static cls<CmdListObjectNames> kmv_class; // "trel::CmdListObjectNames"
    static void kmv_class_init(cls<CmdListObjectNames>& c);

    CmdListObjectNames();
    explicit CmdListObjectNames(const ref<DBSession>& session);
    ~CmdListObjectNames() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;
};

} // namespace trel
