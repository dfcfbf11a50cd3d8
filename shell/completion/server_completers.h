#pragma once
// The member field names of every class loaded from the connected
// database (none without a connection), which the member completer offers.

#include <set>
#include <string>

namespace orvane_admin {

class shell;

std::set<std::string> all_members(shell& sh);

} // namespace orvane_admin
