#pragma once
// What one peer of the protocol already holds: the ids of the serializers it
// can read, and its version text. Client and server exchange them right after
// connecting; before a commit the client sends along only the serializers
// the server's details lack.

#include <set>
#include <string>

#include "rfx/descriptors/cls.h"
#include "srl/srl_id.h"

namespace trel {

class srl_bin_reg;

class PeerDetails {
public:
    static cls<PeerDetails> kmv_class; // "trel::PeerDetails"
    static void kmv_class_init(cls<PeerDetails>& c);

    // No serializer ids, empty version text.
    PeerDetails() = default;
    PeerDetails(const PeerDetails&) = default;
    PeerDetails& operator=(const PeerDetails&) = default;
    virtual ~PeerDetails();

    // Adds the id of every serializer of the registry (ids already held stay)
    // and takes this program's long version text.
    void init(const srl_bin_reg& reg);

    bool has(const srl_id& id) const { return _serializer_ids.contains(id); }
    void insert(const srl_id& id) { _serializer_ids.insert(id); }
    std::string version() const { return _version; }
    const std::set<srl_id>& serializer_ids() const { return _serializer_ids; }

private:
    // Reflected, in this order.
    std::set<srl_id> _serializer_ids;
    std::string _version;
};

} // namespace trel
