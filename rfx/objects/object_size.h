/*
 * Wraps a signed 64-bit byte count with arithmetic and ordering, and describes it to the
 * reflection core through kmv_class.
 */
#pragma once
// A size in bytes, as object records and data files store it.

#include <compare>
#include <cstdint>

#include "rfx/descriptors/cls.h"

namespace trel {

class object_size {
public:
    constexpr object_size() = default;
    // Not explicit: the operators below return a plain integer sum or difference that converts
    // back through it.
    constexpr object_size(std::int64_t bytes) : _objectsize(bytes) {}

    constexpr std::int64_t value() const { return _objectsize; }

    constexpr object_size operator+(const object_size& o) const { return _objectsize + o._objectsize; }
    // Nothing clamps at zero: 3 - 5 gives a size of -2.
    constexpr object_size operator-(const object_size& o) const { return _objectsize - o._objectsize; }
    constexpr object_size& operator+=(const object_size& o)
    {
        _objectsize += o._objectsize;
        return *this;
    }
    constexpr object_size& operator-=(const object_size& o)
    {
        _objectsize -= o._objectsize;
        return *this;
    }
    // Compares the signed counts, so -1 sorts before 0; defaulting it also supplies ==.
    constexpr auto operator<=>(const object_size&) const = default;

    // Size 0.
    static const object_size null;

    static cls<object_size> kmv_class; // "trel::object_size"
    static void kmv_class_init(cls<object_size>& c);

private:
    std::int64_t _objectsize = 0;
};

} // namespace trel
