#pragma once
// The version of one stored state of an object; 0 is the base version.

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>

#include <fmt/format.h>

namespace trel {

struct obj_version_init;

class obj_version {
public:
    static constexpr std::int32_t base_version_id = 0;

    obj_version() = default;
    obj_version(int v) : _version_id(v) {}
    // Empty text is 0; otherwise read as a decimal number by a stream.
    explicit obj_version(const std::string& text);

    std::int32_t value() const { return _version_id; }
    explicit operator std::string() const { return std::to_string(_version_id); }

    auto operator<=>(const obj_version&) const = default;

    static const obj_version& base_version();

private:
    friend struct obj_version_init;
    std::int32_t _version_id = base_version_id;
};

inline std::ostream& operator<<(std::ostream& os, const obj_version& v) { return os << v.value(); }

} // namespace trel

template <>
struct fmt::formatter<trel::obj_version> : fmt::formatter<std::int32_t> {
    template <class Ctx>
    auto format(const trel::obj_version& v, Ctx& ctx) const
    {
        return fmt::formatter<std::int32_t>::format(v.value(), ctx);
    }
};
