#pragma once
// How the nodes of a serializer report to their class serializer while it
// reconnects them to the classes of the running program, and what they ask
// of it (the cast rules, the version handler found for the stored data).

#include <string>

#include "rfx/descriptors/cls_fwd.h"
#include "srl/bin/srl_bin_fwd.h"
#include "srl/srl_cast_rules.h"

namespace trel {

class srl_bin_reconnector {
public:
    virtual ~srl_bin_reconnector() = default;

    // The stored type differs from the member's, read with a logged cast.
    virtual void node_cast(srl_bin_node*) = 0;
    virtual void node_renamed(srl_bin_node*) = 0;
    // The stored type cannot be read into the member's.
    virtual void node_failed(srl_bin_node*) = 0;
    // The running class has no field of that path.
    virtual void node_lost(srl_bin_node*) = 0;
    // The running program does not know the serializer's class.
    virtual void type_unknown(srl_bin_node*) = 0;
    virtual srl_cast_rules cast_rules() const = 0;
    virtual void cast_rules(srl_cast_rules) = 0;
    virtual bool reconnect_failed() const = 0;
    virtual bool reconnect_warned() const = 0;
    virtual std::string reconnect_message() const = 0;
    virtual const trel::version_handler* version_handler() const = 0;
};

} // namespace trel
