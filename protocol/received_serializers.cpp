/*
 * Handles class serializers that arrive with a message: reconnecting them to local classes,
 * offering them to a registry, and freeing the rest. Registration marks what the registry took,
 * and free relies on those marks to avoid deleting a serializer still in use.
 */
#include "protocol/received_serializers.h"

#include "rfx/descriptors/cls_reg.h"
#include "srl/bin/nodes/srl_bin_node_class.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

void received_serializers::free(const std::vector<srl_bin_node_class*>& list) const
{
    if (!_owned)
        return;
    std::set<const srl_bin_node_class*> freed;
    // With a list of a, a, b where b was handed over, a is deleted once and b is left alone.
    for (srl_bin_node_class* s : list)
        if (s && !_handed.contains(s) && freed.insert(s).second)
            delete s;
}

bool reconnect_serializers(const std::vector<srl_bin_node_class*>& list, srl_bin_reg& reg, bool skip_unknown_classes,
                           std::string& report)
{
    bool failed = false;
    bool warned = false;
    for (srl_bin_node_class* s : list) {
        if (!s)
            continue;
        if (skip_unknown_classes) {
            const auto classes = cls_reg::get_classes_id();
            if (classes.find(s->class_id()) == classes.end())
                continue;
        }
        s->reconnect(reg);
        // Tested after reconnecting but before the flags, so a failure covered by a version
        // handler affects neither the report nor the result.
        if (s->version_handler())
            continue;
        failed = failed || s->reconnect_failed();
        warned = warned || s->reconnect_warned();
        if (!failed && !warned)
            continue;
        report = "serializer " + static_cast<std::string>(s->id()) + ", class " + s->class_id().text() +
                 ": reconnection failed, consider adding version_handler: " + s->reconnect_message() + "\n";
    }
    return failed;
}

void register_serializers(const std::vector<srl_bin_node_class*>& list, srl_bin_reg& reg, received_serializers& owner)
{
    // A serializer whose id is already known, or that add refuses, is not marked and stays the
    // message's to free.
    for (srl_bin_node_class* s : list)
        if (s && !reg.get_srl_no_reconnect(s->id()) && reg.add(s))
            owner.handed_over(s);
}

} // namespace trel
