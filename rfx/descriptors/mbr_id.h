#pragma once
// A member name, as declared by a class-init function and used by every
// serializer, printer and field path.

#include <compare>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace trel {

struct mbr_id_init;

class mbr_id {
public:
    mbr_id() = default;
    mbr_id(const char* text) : _id(text) {}
    mbr_id(std::string text) : _id(std::move(text)) {}
    mbr_id(std::string_view text) : _id(text) {}

    const std::string& text() const { return _id; }

    // Byte-wise order of the texts, a proper prefix first.
    bool operator==(const mbr_id& o) const = default;
    std::strong_ordering operator<=>(const mbr_id& o) const { return _id.compare(o._id) <=> 0; }

private:
    friend struct mbr_id_init;
    std::string _id;
};

inline std::ostream& operator<<(std::ostream& os, const mbr_id& id) { return os << id.text(); }

} // namespace trel

template <>
struct fmt::formatter<trel::mbr_id> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const trel::mbr_id& id, Ctx& ctx) const
    {
        return fmt::formatter<std::string_view>::format(id.text(), ctx);
    }
};
