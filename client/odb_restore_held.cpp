// Whether the database holds a backup's objects already: what an earlier
// restore of the same backup committed before it was cut short (its names
// or its answer lost). Such objects are compared record for record with the
// backup's, so that a restore run again completes that one and never takes
// objects that were changed since, or came from elsewhere, for its own.

#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "client/backup_checks.h"
#include "client/client_errors.h"
#include "client/local_model.h"
#include "client/odb.h"
#include "query/SelectAll.h"
#include "rfx/runtime/internalized_instance.h"
#include "srl/bin/srl_bin.h"

namespace trel {

namespace {
namespace restore_held {

std::string hex(const obj_id& id) { return static_cast<std::string>(id); }

// The object's record: two objects of one id and version give the same
// bytes exactly when they have the same serializer and the same values.
std::string record_of(const internalized_instance& object, srl_bin& writer)
{
    std::ostringstream out;
    writer.externalize_object(out, object);
    return out.str();
}

} // namespace restore_held
} // namespace

bool odb::holds_restored(const std::vector<internalized_instance>& objects, const std::set<obj_id>& ids)
{
    using namespace restore_held;
    if (objects.empty())
        return false;
    const std::set<obj_id> held = stored_of(std::vector<obj_id>(ids.begin(), ids.end()));
    if (held.empty())
        return false;
    if (held.size() != ids.size())
        throw exception_backup_objects_exist(
            fmt::format("The database has taken {} of the backup's {} object ids already, by objects stored or "
                        "erased (object {} among them)",
                        held.size(), ids.size(), hex(*held.begin())));

    // Each stored object beside the backup's, class by class as a backup
    // reads them; a class's selection takes in its subclasses' objects too.
    std::map<obj_id, const internalized_instance*> wanted;
    std::set<cls_id> classes;
    for (const internalized_instance& o : objects) {
        wanted.emplace(o.id(), &o);
        classes.insert(object_class(o));
    }
    local_model model;
    srl_bin writer(model);
    std::vector<internalized_instance> batch;
    const obj_ref target(&cls_reg::get_cls_base<std::vector<internalized_instance>>(), &batch);
    const auto compare = [&] {
        for (internalized_instance& stored : batch) {
            const auto it = wanted.find(stored.id());
            if (it == wanted.end())
                continue;
            const internalized_instance& ours = *it->second;
            // The versions are the database's own count of changes.
            stored.version(ours.version());
            if (record_of(stored, writer) != record_of(ours, writer))
                throw exception_backup_objects_exist(fmt::format(
                    "The database holds every object of the backup, but object {} ({}) differs from the backup's: "
                    "it was changed since it was restored, or comes from elsewhere",
                    hex(ours.id()), object_class(ours).text()));
            wanted.erase(it);
        }
        batch.clear();
    };
    for (const cls_id& cls : classes) {
        if (wanted.empty())
            break;
        batch.clear();
        select(target, new SelectAll(cls, SelectAll::no_limit, 0), fetch_options());
        compare();
        while (!wanted.empty() && last_query_has_more()) {
            if (fetch(target, fetch_options()) == 0)
                break;
            compare();
        }
    }
    if (!wanted.empty()) {
        const internalized_instance& missing = *wanted.begin()->second;
        throw exception_backup_objects_exist(fmt::format(
            "The database has taken every object id of the backup, but object {} ({}) is not among its objects: it "
            "was erased since it was restored, or its id was taken by another",
            hex(missing.id()), object_class(missing).text()));
    }
    return true;
}

} // namespace trel
