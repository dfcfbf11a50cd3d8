#pragma once
// Takes the next batch of the session's last selection. Its execute is the paging of CmdSelectBase.

#include "protocol/queries/CmdSelectBase.h"

namespace trel {

class CmdFetchObjects : public CmdSelectBase {
public:
    static cls<CmdFetchObjects> kmv_class; // "trel::CmdFetchObjects"
    static void kmv_class_init(cls<CmdFetchObjects>& c);

    CmdFetchObjects();
    CmdFetchObjects(const ref<DBSession>& session, const ReturnType& type, fetch_options options);
    ~CmdFetchObjects() override;
};

} // namespace trel
