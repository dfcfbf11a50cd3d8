#pragma once
// Deletes, in one transaction, every id the session's last selection or delete left in its query
// result, and answers their number in a ResponseCount. Holds the writer side of the object store
// from enter to exit.

#include "protocol/objects/CmdRequestObjectBase.h"

namespace trel {

class CmdDeleteBase : public CmdRequestObjectBase {
public:
    static cls<CmdDeleteBase> kmv_class; // "trel::CmdDeleteBase"
    static void kmv_class_init(cls<CmdDeleteBase>& c);

    CmdDeleteBase();
    // Options 0.
    explicit CmdDeleteBase(const ref<DBSession>& session);
    ~CmdDeleteBase() override;
    void execute(const DBConnectionIf& connection) override;
    void enter(std::istream& in) override;
    void exit() override;
};

} // namespace trel
