// The database's whole class catalogue, copied for the reply: every class
// record with all its description sets, in ascending order of class id.
// What is sent reads every stored object: a class learnt from commits only
// is described from its stored serializer, and a description is sent at the
// version of the serializer stored under its id (one made from a compiled
// class names the base version whatever the class's is).

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "error/Log.h"
#include "error/LogEntrySession.h"
#include "protocol/classes/CmdGetClassDesc.h"
#include "protocol/classes/ResponseClassDesc.h"
#include "protocol/ResponseFailed.h"
#include "database/ObjectDB.h"
#include "database/ObjectDB_config.h"
#include "server/requests/objects/object_requests.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/serializer_description.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

namespace {

// The set with its description of cls at the version of the serializer
// stored under srl, where one is stored.
type_desc_set at_stored_version(const type_desc_set& set, const cls_id& cls, const srl_id& srl,
                                const srl_bin_reg& reg)
{
    type_desc_set fixed(set);
    const type_desc_class* desc = fixed.find_class(cls);
    const srl_bin_node_class* stored = reg.get_srl_no_reconnect(srl);
    if (desc && stored && stored->class_id() == cls && stored->class_version() != desc->version())
        fixed.add(at_version(*desc, stored->class_version()));
    return fixed;
}

void add_learnt(ClassDescVersions& record, const srl_id& srl, const type_desc_set& set)
{
    if (set.find_class(record.clsid()))
        record.insert(srl, set);
    else
        record[srl] = set;
}

std::vector<ClassDescVersions> readable_catalogue(const ObjectDB::ObjectTypes& types)
{
    const srl_bin_reg& reg = types.srl_reg();
    // The versions no description covers, by class.
    std::set<srl_id> described;
    for (const auto& [id, record] : types.descriptions())
        for (const auto& [srl, set] : *record)
            described.insert(srl);
    std::set<srl_id> stored;
    reg.srl_ids(stored);
    std::map<cls_id, std::vector<std::pair<srl_id, type_desc_set>>> learnt;
    for (const srl_id& srl : stored) {
        if (described.contains(srl))
            continue;
        const srl_bin_node_class* s = reg.get_srl_no_reconnect(srl);
        if (!s)
            continue;
        // One a flat description cannot give goes as a version without a
        // description: a reader knows its class is there and unreadable.
        std::optional<type_desc_set> set = describe_serializer(*s);
        learnt[s->class_id()].emplace_back(srl, set ? std::move(*set) : type_desc_set());
    }

    std::map<cls_id, ClassDescVersions> records;
    for (const auto& [id, record] : types.descriptions()) {
        ClassDescVersions& copy = records.try_emplace(id, id).first->second;
        // The current version goes in last, so that it stays current.
        std::optional<std::pair<srl_id, type_desc_set>> current;
        for (const auto& [srl, set] : *record) {
            const type_desc_class* desc = set.find_class(id);
            if (!desc) {
                copy[srl] = set;
                continue;
            }
            type_desc_set fixed = at_stored_version(set, id, srl, reg);
            if (desc == record->current())
                current.emplace(srl, std::move(fixed));
            else
                copy.insert(srl, fixed);
        }
        if (const auto it = learnt.find(id); it != learnt.end()) {
            for (const auto& [srl, set] : it->second)
                add_learnt(copy, srl, set);
            learnt.erase(it);
        }
        if (current)
            copy.insert(current->first, current->second);
    }
    for (const auto& [id, versions] : learnt) {
        ClassDescVersions& copy = records.try_emplace(id, id).first->second;
        for (const auto& [srl, set] : versions)
            add_learnt(copy, srl, set);
    }
    std::vector<ClassDescVersions> out;
    out.reserve(records.size());
    for (auto& [id, record] : records)
        out.push_back(std::move(record));
    return out;
}

class get_class_desc_handler : public request_handler {
public:
    void execute(Cmd& cmd, const DBConnectionIf& connection) override
    {
        auto& request = static_cast<CmdGetClassDesc&>(cmd);
        DBSession& session = *connection.session();
        const ref<DBSession> self(&session);
        if (!session.authenticated()) {
            if (Log::trace.active())
                Log::trace(LogEntrySession(typeid(CmdGetClassDesc), request.session(), "Failed retrieving class : "));
            request.store_response(new ResponseFailed(self));
            return;
        }
        if (Log::trace.active())
            Log::trace(LogEntrySession(typeid(CmdGetClassDesc), request.session(), "Retrieving class descriptions: "));
        ObjectDB& db = database_of(session);
        std::vector<ClassDescVersions> copies;
        {
            // A define on another connection changes the records in place.
            std::lock_guard catalogue(db.catalogue_mutex());
            if (const ObjectDB::ObjectTypes* types = db.object_types())
                copies = readable_catalogue(*types);
        }
        request.store_response(new ResponseClassDesc(self, std::move(copies)));
    }
};

} // namespace

const handler_registration<CmdGetClassDesc, get_class_desc_handler> CmdGetClassDesc_handler;

} // namespace trel
