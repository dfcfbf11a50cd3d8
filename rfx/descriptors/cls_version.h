#pragma once
// The version number of a class; 0 is the base version.

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>

#include <fmt/format.h>

namespace trel {

struct cls_version_init;

class cls_version {
public:
    cls_version() = default;
    cls_version(unsigned int v) : _version(v) {}
    // Empty text is 0; otherwise leading blanks are skipped and the decimal
    // digits up to the first other character are read.
    explicit cls_version(const std::string& text);

    std::uint32_t value() const { return _version; }
    explicit operator std::string() const { return std::to_string(_version); }

    auto operator<=>(const cls_version&) const = default;

    static const cls_version& base_version();

private:
    friend struct cls_version_init;
    std::uint32_t _version = 0;
};

inline std::ostream& operator<<(std::ostream& os, const cls_version& v) { return os << v.value(); }

} // namespace trel

template <>
struct fmt::formatter<trel::cls_version> : fmt::formatter<std::uint32_t> {
    template <class Ctx>
    auto format(const trel::cls_version& v, Ctx& ctx) const
    {
        return fmt::formatter<std::uint32_t>::format(v.value(), ctx);
    }
};
