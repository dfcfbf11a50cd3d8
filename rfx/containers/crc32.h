#pragma once
// A running CRC-32C (Castagnoli) checksum over bytes, reflected so that it can
// be a member of stored classes. The register is kept without the final
// inversion: a new value holds 0xFFFFFFFF, and the value after some bytes is
// the bitwise complement of the usual CRC-32C of those bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "rfx/descriptors/cls_fwd.h"

namespace trel {

namespace detail {
// The table of the reflected polynomial 0x82F63B78.
constexpr std::array<std::uint32_t, 256> make_crc32c_table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? (r >> 1) ^ 0x82F63B78u : r >> 1;
        table[i] = r;
    }
    return table;
}
} // namespace detail

class crc32 {
public:
    static constexpr std::uint32_t initial = 0xFFFFFFFFu;
    static constexpr std::array<std::uint32_t, 256> crc_c = detail::make_crc32c_table();

    crc32() = default;

    void clear() { _crc = initial; }

    void append(char c) { _crc = (_crc >> 8) ^ crc_c[(_crc ^ static_cast<unsigned char>(c)) & 0xFFu]; }
    void append(const char* data, std::size_t length) { append(data, data + length); }
    void append(const char* begin, const char* end)
    {
        for (; begin != end; ++begin)
            append(*begin);
    }
    void append(const std::string& text) { append(text.data(), text.size()); }

    // The register as kept and stored.
    std::uint32_t value() const { return _crc; }

    bool operator==(const crc32&) const = default;

    static void kmv_class_init(cls<crc32>& c);
    static cls<crc32> kmv_class; // "trel::crc32"

private:
    std::uint32_t _crc = initial;
};

} // namespace trel
