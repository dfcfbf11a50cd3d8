// Overflows a signed integer the way a size read from a peer could: the
// sanitizer build must stop there, not report it and go on. Run by ctest,
// which expects the report and no line after it.
#include <cstdint>
#include <cstdio>
#include <limits>

int main(int argc, char**)
{
    volatile std::int64_t size = std::numeric_limits<std::int64_t>::min() + (argc - 1);
    const std::int64_t rest = size - 20;
    std::printf("went on with %lld\n", static_cast<long long>(rest));
}
