#pragma once
// Sets names of objects in the database's name map: a name already there is pointed at the new id,
// a new one added, none removed.

#include <map>

#include "catalogue/name_types.h"
#include "protocol/CmdSessionBase.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class CmdObjectNameMapping : public CmdSessionBase {
public:
    static cls<CmdObjectNameMapping> kmv_class; // "trel::CmdObjectNameMapping"
    static void kmv_class_init(cls<CmdObjectNameMapping>& c);

    CmdObjectNameMapping();
    CmdObjectNameMapping(const ref<DBSession>& session, const object_name& name, const obj_id& id);
    CmdObjectNameMapping(const ref<DBSession>& session, const std::map<object_name, obj_id>& names);
    ~CmdObjectNameMapping() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const std::map<object_name, obj_id>& objects() const;

private:
    // Reflected, in the order in which they travel.
    std::map<object_name, obj_id> _objects;
};

} // namespace trel
