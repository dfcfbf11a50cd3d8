/*
 * Names the two members that travel and fills them from a serializer registry and the program's
 * version.
 */
#include "client/types/PeerDetails.h"

#include "error/VersionInfo.h"
#include "srl/bin/srl_bin_reg.h"

namespace trel {

cls<PeerDetails> PeerDetails::kmv_class{"trel::PeerDetails"};

void PeerDetails::kmv_class_init(cls<PeerDetails>& c)
{
    c.member(&PeerDetails::_serializer_ids, "_serializer_ids");
    c.member(&PeerDetails::_version, "_version");
}

PeerDetails::~PeerDetails() = default;

void PeerDetails::init(const srl_bin_reg& reg)
{
    // Adds to the set, whereas the version text below is replaced.
    reg.srl_ids(_serializer_ids);
    _version = VersionInfo::version().long_desc();
}

} // namespace trel
