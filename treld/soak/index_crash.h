#pragma once
// The crash test of what a database derives from its objects: treld killed
// with SIGKILL at a random moment of an erase by query, a rebuild of all
// indices, the making or dropping of a field index, or the making or
// dropping of a database, and sometimes again (or stopped with SIGTERM)
// while the restart catches its indices up. After each restart the
// database must open, a class the crash did not touch must answer at once,
// every query shape (eq, gt, lt and match, on indexed members and on members
// indexed by nothing when the kill came) must answer as after a rebuild of
// all indices and as a filter over every stored object, every acknowledged
// create or drop of a database must hold, and neither the databases
// directory nor the database's own directory may hold a directory or file
// that no database or index uses. The seed and every finding are printed.

#include <cstdint>
#include <string>

namespace soak {

struct index_crash_options {
    std::string treld;
    int rounds = 6;
    int objects = 20000;
    // 0: one chosen from the clock, printed.
    std::uint64_t seed = 0;
};

// The last line is "N passed, M failed"; the exit status 0 when none failed.
int run_index_crash(const index_crash_options& o);

} // namespace soak
