#pragma once
// A replay program holds the fuzz targets of one folder. Each target's
// LLVMFuzzerTestOneInput is compiled under a name of its own (the unit
// trel_fuzz generates renames it), so that several live in one program; the
// main replays one target's kept inputs, chosen by name.
//   replay_<folder> <target> <corpus-dir>...

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace trel::testkit {

using fuzz_entry = int (*)(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    std::string_view name;
    fuzz_entry entry;
};

// The program's targets: defined by its generated unit.
std::span<const FuzzTarget> fuzz_targets();

// The file name of the kept input being replayed; empty while a fuzzer runs
// the target. A target whose seeds say in their names what they must do
// checks that here.
inline std::string_view replaying_input;

}  // namespace trel::testkit
