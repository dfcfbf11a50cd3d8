/*
 * Turns the client's type registry into listings with a fixed order. database_classes starts from
 * the database's own type list and sorts the result, while serialized_classes starts from the
 * registry's ids and gets its order from the containers.
 */
#include "shell/commands/classes/database_classes.h"

#include <algorithm>
#include <optional>
#include <set>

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
    // Serializer id breaks ties between versions of one class, since std::sort alone may reorder
    // equals: (B,1), (A,2), (A,1) becomes (A,1), (A,2), (B,1).
    std::sort(entries.begin(), entries.end(), [](const trel::type_desc_mapping& a, const trel::type_desc_mapping& b) {
        if (a._cls_id != b._cls_id)
            return a._cls_id < b._cls_id;
        return a._srl_id < b._srl_id;
    });
    return entries;
}

std::map<trel::cls_id, std::vector<trel::srl_id>> serialized_classes(trel::odb& db)
{
    trel::srl_bin_reg& registry = db.serializers();
    std::set<trel::srl_id> ids;
    registry.srl_ids(ids);
    std::map<trel::cls_id, std::vector<trel::srl_id>> classes;
    // The set yields ids in ascending order, so the vectors need no sort. An id without a
    // descriptor adds no key, so no class has an empty list.
    for (const trel::srl_id& id : ids)
        if (const std::optional<trel::serializer_descriptor> d = registry.get_srl_desc(id))
            classes[d->_cls_id].push_back(id);
    return classes;
}

const trel::type_desc_class* description_of(const trel::type_desc_mapping& entry)
{
    return entry._type_desc_set.find_class(entry._cls_id);
}

} // namespace orvane_admin
