#pragma once
// The class id: the name under which a type is registered, stored and sent.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace trel {

struct cls_id_init;

class cls_id {
public:
    cls_id() = default;
    cls_id(const char* text) : _id(text) {}
    cls_id(std::string text) : _id(std::move(text)) {}
    cls_id(std::string_view text) : _id(text) {}

    const std::string& text() const { return _id; }
    bool empty() const { return _id.empty(); }

    // Equal ids hash equally; the value depends on the text alone.
    std::uint64_t hash() const { return std::hash<std::string_view>{}(_id); }
    struct hash_t {
        std::size_t operator()(const cls_id& id) const { return id.hash(); }
    };

    // Byte-wise order of the texts, a proper prefix first.
    bool operator==(const cls_id& o) const = default;
    std::strong_ordering operator<=>(const cls_id& o) const { return _id.compare(o._id) <=> 0; }

    static const cls_id& null_type();

private:
    friend struct cls_id_init;
    std::string _id;
};

inline std::ostream& operator<<(std::ostream& os, const cls_id& id) { return os << id.text(); }

} // namespace trel

template <>
struct fmt::formatter<trel::cls_id> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const trel::cls_id& id, Ctx& ctx) const
    {
        return fmt::formatter<std::string_view>::format(id.text(), ctx);
    }
};
