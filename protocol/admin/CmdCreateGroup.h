#pragma once
// Creates a group with its description.

#include <string>

#include "catalogue/name_types.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdCreateGroup : public CmdSessionBase {
public:
    static cls<CmdCreateGroup> kmv_class; // "trel::CmdCreateGroup"
    static void kmv_class_init(cls<CmdCreateGroup>& c);

    // Every member empty; the reader fills them.
    CmdCreateGroup();
    CmdCreateGroup(const ref<DBSession>& session, const group_id& groupid, const std::string& description);
    ~CmdCreateGroup() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const group_id& group() const;
    const std::string& description() const;

private:
    // Reflected, in the order in which they travel.
    group_id _groupid;
    std::string _description;
};

} // namespace trel
