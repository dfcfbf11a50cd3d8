#include "shell/commands/classes/database_classes.h"

#include <algorithm>

#include "client/odb.h"
#include "rfx/types/type_desc_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace orvane_admin {

std::vector<trel::type_desc_mapping> database_classes(trel::odb& db)
{
    std::vector<trel::type_desc_mapping> entries;
    for (const auto& [srl, cls] : db.db_types())
        if (const trel::type_desc_set* set = db.serializers().get_type_desc_set_for_srl(srl))
            entries.emplace_back(cls, srl, trel::type_desc_set(*set));
    std::sort(entries.begin(), entries.end(), [](const trel::type_desc_mapping& a, const trel::type_desc_mapping& b) {
        if (a._cls_id != b._cls_id)
            return a._cls_id < b._cls_id;
        return a._srl_id < b._srl_id;
    });
    return entries;
}

const trel::type_desc_class* description_of(const trel::type_desc_mapping& entry)
{
    return entry._type_desc_set.find_class(entry._cls_id);
}

} // namespace orvane_admin
