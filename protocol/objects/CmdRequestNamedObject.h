#pragma once
// Fetches the object stored under a name, with every object it refers to. Answered by
// ResponseObject.

#include "catalogue/name_types.h"
#include "protocol/objects/CmdRequestObjectBase.h"

namespace trel {

class CmdRequestNamedObject : public CmdRequestObjectBase {
public:
    static cls<CmdRequestNamedObject> kmv_class; // "trel::CmdRequestNamedObject"
    static void kmv_class_init(cls<CmdRequestNamedObject>& c);

    CmdRequestNamedObject();
    // Options 0.
    CmdRequestNamedObject(const ref<DBSession>& session, const object_name& name);
    ~CmdRequestNamedObject() override;
    void execute(const DBConnectionIf& connection) override;

    const object_name& name() const;

private:
    // Reflected, in the order in which they travel.
    object_name _objectname;
};

} // namespace trel
