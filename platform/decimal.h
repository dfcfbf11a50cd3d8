#pragma once
// Numbers typed by people (command lines, settings): leading blanks and a
// sign are taken, reading stops at the first non-digit, no digits read as 0,
// and a value out of range is held at the nearer limit instead of wrapping.

#include <string_view>

namespace trel {

long long read_decimal(std::string_view text, long long lowest, long long highest);

} // namespace trel
