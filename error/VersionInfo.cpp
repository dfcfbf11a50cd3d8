/*
 * Joins the version constants, the build's date and revision and the compiler's own macros into
 * the texts that describe the program. The short description builds on the version string and the
 * long one on the short, so a change to either shows in those above it.
 */
#include "error/VersionInfo.h"

#include <fmt/format.h>

// A build may name its source revision with -DTREL_SCM_REVISION="...".
#ifndef TREL_SCM_REVISION
#define TREL_SCM_REVISION ""
#endif

namespace trel {

namespace {

constexpr const char* product = "trel";
// "Apr 25 2022" (the day padded with a blank) and "21:55:04".
constexpr const char* build_date = __DATE__;
// Both are set when this one file is compiled; a build that does not recompile it keeps the
// earlier date and time.
constexpr const char* build_time = __TIME__;

} // namespace

const VersionInfo& VersionInfo::version()
{
    static const VersionInfo instance;
    return instance;
}

std::string VersionInfo::version_string() const
{
    return fmt::format("{}.{}.{}", major_version, minor_version, patch_level);
}

std::string VersionInfo::short_desc() const
{
    return fmt::format("{} {} {} {}", product, version_string(), build_date, build_time);
}

std::string VersionInfo::long_desc() const
{
    return fmt::format("{} {}\nBuilt on{}, {}", short_desc(), TREL_SCM_REVISION, compiler(), compiler_version());
}

// Clang defines __GNUC__ as well, so it must be tested first, here and in compiler_version().
std::string compiler()
{
#if defined(__clang__)
    return "Clang";
#elif defined(__GNUC__)
    return "GNU GCC/G++";
#else
    return "unknown compiler";
#endif
}

std::string compiler_version()
{
#if defined(__clang__)
    return fmt::format("{}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return fmt::format("{}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "0.0.0";
#endif
}

} // namespace trel
