#pragma once
// Adds a user to groups (created when missing) and then takes it out of groups.

#include <vector>

#include "catalogue/name_types.h"
#include "protocol/CmdSessionBase.h"

namespace trel {

class CmdUserGroups : public CmdSessionBase {
public:
    static cls<CmdUserGroups> kmv_class; // "trel::CmdUserGroups"
    static void kmv_class_init(cls<CmdUserGroups>& c);

    CmdUserGroups();
    CmdUserGroups(const ref<DBSession>& session, const user_id& user, const std::vector<group_id>& add,
                  const std::vector<group_id>& remove);
    ~CmdUserGroups() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const user_id& user() const;
    const std::vector<group_id>& add_groups() const;
    const std::vector<group_id>& remove_groups() const;

private:
    // Reflected, in the order in which they travel.
    user_id _userid;
    std::vector<group_id> _addgroups;
    std::vector<group_id> _removegroups;
};

} // namespace trel
