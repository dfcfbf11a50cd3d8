#pragma once
// The option words of object requests.

#include <cstdint>

#include "rfx/descriptors/cls.h"

namespace trel {

// Nothing reads it.
class query_options {
public:
    static inline cls<query_options> kmv_class{"trel::query_options"};
    static void kmv_class_init(cls<query_options>& c) { c.member(&query_options::_options, "_options"); }

    std::uint32_t _options = 0;
};

// Bits 0 to 23: results per reply (0 the server's default reply limit,
// 0xFFFFFF every result, else at most that many). Bit 30: the objects the
// selected ones refer to as well. Other bits mean nothing.
class fetch_options {
public:
    static inline cls<fetch_options> kmv_class{"trel::fetch_options"};
    static void kmv_class_init(cls<fetch_options>& c) { c.member(&fetch_options::_options, "_options"); }

    static constexpr std::uint32_t count_mask = 0xFFFFFF;
    static constexpr std::uint32_t all_results = 0xFFFFFF;
    static constexpr std::uint32_t with_references = 1u << 30;

    fetch_options() = default;
    fetch_options(std::uint32_t options) : _options(options) {}
    std::uint32_t count() const { return _options & count_mask; }
    bool references() const { return (_options & with_references) != 0; }

    std::uint32_t _options = 0;
};

} // namespace trel
