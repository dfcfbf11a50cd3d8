#pragma once
// The fixed texts treld prints: usage, version and the enabled log
// categories.

#include <string>

namespace trel::treld {

// The usage text; the first four forms begin with the program as invoked.
std::string help_text(const std::string& program);
// The version number and a line end.
std::string version_text();
// "Logs enabled: " and each enabled category in the order error, warning,
// info, trace, detail, database, each followed by ", ".
std::string logs_enabled_text();

} // namespace trel::treld
