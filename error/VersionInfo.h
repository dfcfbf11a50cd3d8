#pragma once
// The program's version number and its descriptions. The server prints the
// number for its version switch and logs the short description at start;
// each peer of the protocol sends the long description as its version text.
// Everything is fixed when the program is built.

#include <string>

namespace trel {

class VersionInfo {
public:
    static constexpr int major_version = 0;
    static constexpr int minor_version = 12;
    static constexpr int patch_level = 0;

    // The one instance.
    static const VersionInfo& version();

    VersionInfo(const VersionInfo&) = delete;
    VersionInfo& operator=(const VersionInfo&) = delete;

    // "0.12.0"
    std::string version_string() const;
    // "trel 0.12.0 Apr 25 2022 21:55:04": product, version, build date and time.
    std::string short_desc() const;
    // The short description, a blank, the source-control revision (empty when
    // the build gives none), a line feed, then "Built on" joined directly to
    // compiler(), ", " and compiler_version().
    std::string long_desc() const;

private:
    VersionInfo() = default;
};

// The compiler that built the program: "GNU GCC/G++" for g++.
std::string compiler();
// Its major, minor and patch level joined by ".", e.g. "12.2.0".
std::string compiler_version();

} // namespace trel
