#pragma once
// Fetches objects by id, with every object they refer to. Answered by
// ResponseObject, behind which the server copies the stored records.

#include <algorithm>
#include <vector>

#include "protocol/objects/CmdRequestObjectBase.h"
#include "rfx/objects/obj_id.h"

namespace trel {

class CmdRequestObject : public CmdRequestObjectBase {
public:
    static cls<CmdRequestObject> kmv_class; // "trel::CmdRequestObject"
    static void kmv_class_init(cls<CmdRequestObject>& c);

    CmdRequestObject();
    // One object.
    CmdRequestObject(const ref<DBSession>& session, const obj_id& id, fetch_options options);
    // Several cached objects from their records: ascending by id, each
    // record once. Options 0.
    template <class It>
    CmdRequestObject(const ref<DBSession>& session, It first, It last)
        : CmdRequestObjectBase(session, fetch_options()), _obj_infos(first, last)
    {
        std::sort(_obj_infos.begin(), _obj_infos.end(), sortbyid());
        _obj_infos.erase(std::unique(_obj_infos.begin(), _obj_infos.end()), _obj_infos.end());
        _obj_ids.reserve(_obj_infos.size());
        for (const obj_info* info : _obj_infos)
            _obj_ids.push_back(info->id);
    }
    ~CmdRequestObject() override;

    void execute(const DBConnectionIf& connection) override;

    // The ids asked for; the server replaces them by the widened list.
    const std::vector<obj_id>& ids() const { return _obj_ids; }
    std::vector<obj_id>& ids() { return _obj_ids; }
    // Client: the records the request was built from; never sent.
    const std::vector<const obj_info*>& infos() const { return _obj_infos; }

private:
    // Reflected.
    std::vector<obj_id> _obj_ids;
    // Client only.
    std::vector<const obj_info*> _obj_infos;
};

} // namespace trel
