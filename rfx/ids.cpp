/*
 * Parses version text into an unsigned number without reporting errors, and keeps one shared
 * instance each of the default type id and version.
 */
#include <cctype>
#include <charconv>
#include <limits>

#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"

namespace trel {

const cls_id& cls_id::null_type()
{
    static const cls_id id("no type");
    return id;
}

cls_version::cls_version(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    std::uint32_t v = 0;
    auto [rest, ec] = std::from_chars(p, end, v);
    (void)rest;
    // On failure from_chars leaves v at 0, so 4294967296 is raised to 4294967295 here.
    if (ec == std::errc::result_out_of_range)
        v = std::numeric_limits<std::uint32_t>::max();
    _version = ec == std::errc::invalid_argument ? 0 : v;
}

const cls_version& cls_version::base_version()
{
    static const cls_version v;
    return v;
}

} // namespace trel
