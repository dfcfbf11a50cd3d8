#pragma once
// The clock of session times, in whole seconds since the epoch. Tests give it
// a source of their own to move time, backwards too.

#include <cstdint>

namespace trel::session_clock {

using source = std::int64_t (*)();

std::int64_t now();
// Replaces the source (null: the system clock); returns the previous one.
source set_source(source s);

} // namespace trel::session_clock
