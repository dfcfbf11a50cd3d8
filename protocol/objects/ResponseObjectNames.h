#pragma once
// The reply to CmdListObjectNames: the database's name map, every name with
// the id it names (an id need not name a stored object).

#include <map>

#include "catalogue/name_types.h"
#include "protocol/ResponseSuccess.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class ResponseObjectNames : public ResponseSuccess {
public:
    static cls<ResponseObjectNames> kmv_class; // "trel::ResponseObjectNames"
    static void kmv_class_init(cls<ResponseObjectNames>& c);

    ResponseObjectNames();
    ResponseObjectNames(const ref<DBSession>& session, std::map<object_name, obj_id> names);
    ~ResponseObjectNames() override;

    const std::map<object_name, obj_id>& objects() const;

private:
    // Reflected, in the order in which they travel.
    std::map<object_name, obj_id> _objects;
};

} // namespace trel
