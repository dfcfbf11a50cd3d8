#pragma once
// The id of one class serializer: 32 bytes, all zero for "no serializer".
//
// The class registry keys a map by serializer ids, so the id lives with the
// reflection core. Everything here is inline but the parsing constructor,
// which raises a serialization failure and so is defined in the
// serialization library (srl/srl_id.cpp); the reflection core never calls it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace trel {

struct srl_id_init;

class srl_id {
public:
    static constexpr std::size_t size = 32;

    srl_id() : _id{} {}
    explicit srl_id(const std::array<std::uint8_t, size>& bytes) { std::memcpy(_id, bytes.data(), size); }
    // The id whose text form is text. Each pair of characters is read as
    // std::stoul reads it in base 16 (leading blanks, a sign and either case
    // accepted; the number's low 8 bits are the byte). Text that is not 64
    // characters long raises exception_invalid_srl_id; a pair without a
    // hexadecimal digit raises std::invalid_argument from std::stoul.
    explicit srl_id(const std::string& text);

    const unsigned char* bytes() const { return _id; }

    bool operator==(const srl_id& o) const { return std::memcmp(_id, o._id, size) == 0; }
    // Byte by byte, byte 0 first, as unsigned numbers.
    bool operator<(const srl_id& o) const { return std::memcmp(_id, o._id, size) < 0; }

    // Four little-endian 64-bit words folded as h = h * 31 + w, starting at 17.
    std::uint64_t hash() const
    {
        std::uint64_t h = 17;
        for (std::size_t w = 0; w < 4; ++w) {
            std::uint64_t word = 0;
            for (std::size_t b = 0; b < 8; ++b)
                word |= std::uint64_t(_id[w * 8 + b]) << (8 * b);
            h = h * 31 + word;
        }
        return h;
    }

    struct hash_t {
        std::size_t operator()(const srl_id& id) const { return id.hash(); }
    };

    // 64 lower-case hexadecimal digits, byte 0 first.
    explicit operator std::string() const
    {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text(2 * size, '0');
        for (std::size_t i = 0; i < size; ++i) {
            text[2 * i] = digits[_id[i] >> 4];
            text[2 * i + 1] = digits[_id[i] & 0xF];
        }
        return text;
    }

private:
    friend struct srl_id_init;
    unsigned char _id[size];
};

} // namespace trel

template <>
struct fmt::formatter<trel::srl_id> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const trel::srl_id& id, Ctx& ctx) const
    {
        return fmt::formatter<std::string_view>::format(static_cast<std::string>(id), ctx);
    }
};
