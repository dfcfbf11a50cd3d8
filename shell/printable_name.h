#pragma once

#include <string>

namespace orvane_admin {

// A name or text the server sent, as the terminal may show it: a control
// character (C0, DEL, C1) could move the cursor or rewrite the screen, and a
// byte that is not part of UTF-8 is no character at all, so each shows as
// '?'; UTF-8 text stays as it is.
std::string printable_name(std::string text);

} // namespace orvane_admin
