// Two fuzz targets that fail on purpose, for the check that a replay fails
// and names the target and the input that failed.
#include <cstdlib>
#include <cstring>

#include "testing/fuzz_replay.h"

namespace {

// Stops on any input that starts with "crash".
int crash_on_crash(const std::uint8_t* data, std::size_t size)
{
    if (size >= 5 && std::memcmp(data, "crash", 5) == 0)
        std::abort();
    return 0;
}

// Stops on the empty input only.
int crash_on_empty(const std::uint8_t*, std::size_t size)
{
    if (size == 0)
        std::abort();
    return 0;
}

}  // namespace

std::span<const trel::testkit::FuzzTarget> trel::testkit::fuzz_targets()
{
    static const FuzzTarget targets[] = {
        {"crash_on_crash", &crash_on_crash},
        {"crash_on_empty", &crash_on_empty},
    };
    return targets;
}
