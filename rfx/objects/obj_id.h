#pragma once
// The object id: 0 is no object, all ones an object that has no id yet.
// Generated ids are laid out as
//   bits 56-63  random process part
//   bits 48-55  block counter when the block was opened
//   bits 18-47  low 30 bits of the wall-clock second when the block was opened
//   bits  0-17  position of the id in its block (starting at a random one)

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include <fmt/format.h>

#include "platform/splitmix64.h"

namespace trel {

struct obj_id_init;

class obj_id {
public:
    obj_id() = default;
    explicit obj_id(std::uint64_t value) : _id(value) {}
    // Read as a stream reads a hexadecimal unsigned number: blanks skipped,
    // "0x" accepted, stops at the first non-digit; no digit gives 0, a number
    // too large for 64 bits gives all ones.
    explicit obj_id(const std::string& text);

    std::uint64_t value() const noexcept { return _id; }

    static const obj_id& null();
    static const obj_id& na();

    // Stores a newly generated id in this object.
    obj_id& generate();

    // Exactly 16 lower-case hexadecimal digits.
    explicit operator std::string() const;

    auto operator<=>(const obj_id&) const = default;

    // The SplitMix64 finaliser of the value. It cannot throw and says so:
    // unordered containers then recompute it instead of keeping it in every
    // node, 8 bytes per id stored.
    struct hash_t {
        std::size_t operator()(const obj_id& id) const noexcept
        {
            return splitmix64_finish(id._id);
        }
    };

private:
    friend struct obj_id_init;
    std::uint64_t _id = 0;
};

// A hash of ids for open tables: ids handed out in a row land in
// neighbouring slots, in groups of group_size, the groups spread by
// obj_id::hash_t. Reads enter and look up objects mostly in id order, so a
// lookup mostly finds its slot in a cache line a neighbour just used,
// instead of one miss per lookup. A group is small (a cache line of a
// table of ids and pointers): a group that lands where another stands walks
// past all of that one's entries, and groups of 16 made a look-up in a table
// half full probe about six slots instead of two.
struct grouped_id_hash {
    static constexpr std::uint64_t group_size = 4;
    std::size_t operator()(std::uint64_t key) const noexcept
    {
        const std::uint64_t group = obj_id::hash_t{}(obj_id(key / group_size));
        return std::size_t(group * group_size + key % group_size);
    }
    std::size_t operator()(const obj_id& id) const noexcept { return (*this)(id.value()); }
};

// Writes 16 zero-filled lower-case hexadecimal digits; restores the format
// flags and leaves the fill character at '0'.
std::ostream& operator<<(std::ostream& os, const obj_id& id);
// Reads a hexadecimal number as the text constructor does; restores the flags.
std::istream& operator>>(std::istream& is, obj_id& id);

} // namespace trel

template <>
struct fmt::formatter<trel::obj_id> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const trel::obj_id& id, Ctx& ctx) const
    {
        return fmt::formatter<std::string_view>::format(static_cast<std::string>(id), ctx);
    }
};
