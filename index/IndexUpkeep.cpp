/*
 * Works in two passes: it first finds the serializer and type index of each entry with no index
 * locked, then runs the resulting inserts or erases under one lock.
 */
#include "index/IndexUpkeep.h"

#include <exception>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "index/IndexHost.h"
#include "index/IndexLocks.h"
#include "index/TypeIndex.h"
#include "store/object_tx_details.h"
#include "srl/bin/nodes/srl_bin_node_class.h"

namespace trel {

void apply_index_upkeep(IndexHost& host, const type_index_lookup& index_of,
                        const std::vector<object_tx_details*>& entries, bool erased)
{
    struct step {
        TypeIndex* index;
        srl_bin_node_class* serializer;
        const object_tx_details* details;
    };
    std::vector<step> steps;
    std::vector<TypeIndex*> indices;
    for (const object_tx_details* e : entries) {
        const txinfo* newest = e ? e->newest() : nullptr;
        // With erased true, an object whose newest version is live gives no step.
        if (!newest || newest->location.deleted() != erased)
            continue;
        srl_bin_node_class* s = host.find_serializer(newest->location.srl);
        if (!s) {
            if (Log::error.active())
                Log::error(LogEntry(fmt::format("Index upkeep: object {} has the unknown serializer {}", e->id,
                                                static_cast<std::string>(newest->location.srl))));
            continue;
        }
        if (TypeIndex* t = index_of(s->class_id())) {
            steps.push_back({t, s, e});
            // Three objects of one class add the same index three times; the lock's closure keeps
            // it once, so its mutex is not locked twice.
            indices.push_back(t);
        }
    }
    if (steps.empty())
        return;
    std::exception_ptr first;
    index_upkeep_lock lock(indices);
    // insert and erase reach the ancestors themselves and take no lock there, so they rely on the
    // one held here.
    for (const step& st : steps) {
        try {
            if (erased)
                st.index->erase(st.details, st.serializer);
            else
                st.index->insert(st.serializer, st.details);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    // The lock is still held here and is released as the exception leaves.
    if (first)
        std::rethrow_exception(first);
}

} // namespace trel
