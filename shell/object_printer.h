#pragma once
// The shell's printer of objects. For now its choice of a text format by
// name, which the version command uses to print one object.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "srl/json/format_ostream.h"

namespace orvane_admin {

class object_printer {
public:
    // A format owned by its holder and destroyed as what it was made
    // (formats have no virtual destructor).
    using formatter = std::unique_ptr<trel::format_ostream, void (*)(trel::format_ostream*)>;

    // A new format writing to `os` (which must outlive it): "list",
    // "simple", "xml", and "json" for "json", any other name or none.
    static formatter get_formatter(std::ostream& os, const std::optional<std::string>& name);
};

} // namespace orvane_admin
