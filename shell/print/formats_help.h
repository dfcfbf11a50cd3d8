#pragma once
// What the help of "select" says of its output: each format, the rule that
// names XML elements, the forms text takes, and the metadata line.

#include <string>

namespace orvane_admin {

const std::string& formats_help();

} // namespace orvane_admin
