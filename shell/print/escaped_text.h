#pragma once
// The text formats' values: each character the format's table names is
// written as its escape, every other as it is.

#include <iosfwd>
#include <map>
#include <string>

namespace trel {

void write_escaped(std::ostream& os, const std::string& text, const std::map<char, std::string>& escapes);

} // namespace trel
