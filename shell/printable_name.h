#pragma once

#include <string>

namespace orvane_admin {

// A name the server sent, as the terminal may show it: a control character
// could move the cursor or rewrite the screen, so it shows as '?'.
std::string printable_name(std::string text);

} // namespace orvane_admin
