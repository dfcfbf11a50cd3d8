#pragma once
// What the catalogue commands write of the server's records: names made
// safe for a terminal, the names of a set's groups and an item's options.

#include <string>

#include "catalogue/group_refs.h"
#include "catalogue/option.h"

namespace orvane_admin {

// The ids of the groups, in the set's order, joined by ", ". A reference
// that leads to no record is left out.
std::string group_names(const trel::group_set& groups);

// Each option as "<name>:<value>", in name order, joined by ", "; an option
// without a value shows its name and the colon. Control characters show as
// '?', as in names.
std::string option_texts(const trel::option_set& options);

} // namespace orvane_admin
