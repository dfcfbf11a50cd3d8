#pragma once
// Class serializers that a message read from the wire carries. They are the
// message's to free until they are handed to a registry; a message built on
// this side lists serializers a registry owns and frees none. One serializer
// may be listed more than once: it is freed once.

#include <set>
#include <string>
#include <vector>

namespace trel {

class srl_bin_node_class;
class srl_bin_reg;

class received_serializers {
public:
    // Owns what the list holds: a message made by its reader.
    received_serializers() = default;
    // true: owns; false: a message built on this side.
    explicit received_serializers(bool owned) : _owned(owned) {}
    received_serializers(const received_serializers&) = delete;
    received_serializers& operator=(const received_serializers&) = delete;

    // The registry has taken s over.
    void handed_over(const srl_bin_node_class* s) { _handed.insert(s); }
    // Everything has been handed on.
    void release() { _owned = false; }

    // Frees every owned serializer of the list, each once.
    void free(const std::vector<srl_bin_node_class*>& list) const;

private:
    bool _owned = true;
    std::set<const srl_bin_node_class*> _handed;
};

// The receiving side of serializers that came with a reply: reconnects each
// to this program's class of the same class id and reports the last one that
// failed or warned (once one did, every later one without a version handler
// is reported too). The report: "serializer " + its id + ", class " + its
// class id + ": reconnection failed, consider adding version_handler: " + the
// serializer's own report + "\n". Returns true when a reconnection failed.
// skip_unknown_classes passes over serializers of classes the program does
// not have (no reconnection, no report).
bool reconnect_serializers(const std::vector<srl_bin_node_class*>& list, srl_bin_reg& reg, bool skip_unknown_classes,
                           std::string& report);

// Registers every serializer of the list whose id the registry does not know
// yet; each one the registry takes is marked handed over.
void register_serializers(const std::vector<srl_bin_node_class*>& list, srl_bin_reg& reg, received_serializers& owner);

} // namespace trel
