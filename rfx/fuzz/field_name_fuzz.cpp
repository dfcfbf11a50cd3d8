// Field paths come from users (index and query commands) and from stored
// serializers: every operation must work on any text, never reach outside
// it, and keep the properties in field_name_checks.h.
//
// Input: the first byte chooses where the rest splits into the path and the
// other argument (path, class id or member name).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "rfx/fuzz/field_name_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    const std::string path = rest.substr(0, split);
    const std::string other = rest.substr(split);
    for (const auto& [t, p] : {std::pair(path, other), std::pair(other, path)}) {
        const std::string broken = rfx_fuzz::check_field_name(t, p);
        if (!broken.empty()) {
            std::fprintf(stderr, "field path \"%s\" with \"%s\": %s\n", t.c_str(), p.c_str(), broken.c_str());
            std::abort();
        }
    }
    return 0;
}
