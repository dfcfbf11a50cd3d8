#pragma once
// The base of the select and fetch requests: the form of the batch. Its
// execute, the server's paging over the session's query result, also serves
// CmdFetchObjects.

#include "protocol/objects/CmdRequestObjectBase.h"
#include "protocol/ReturnType.h"

namespace trel {

class CmdSelectBase : public CmdRequestObjectBase {
public:
    static cls<CmdSelectBase> kmv_class; // "trel::CmdSelectBase"
    static void kmv_class_init(cls<CmdSelectBase>& c);

    // Empty session, options 0, code 0.
    CmdSelectBase();
    CmdSelectBase(const ref<DBSession>& session, const ReturnType& type, fetch_options options);
    ~CmdSelectBase() override;

    void execute(const DBConnectionIf& connection) override;

    ReturnType return_type() const { return _return_type; }

private:
    // Reflected.
    ReturnType _return_type;
};

} // namespace trel
