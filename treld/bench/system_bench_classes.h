#pragma once
// The classes of the system benchmark's objects: the same shape, about a
// hundred bytes on the wire each. The baselines read their rows into the same
// C++ objects.

#include <cstdint>
#include <string>
#include <utility>

#include "rfx/descriptors/cls.h"
#include "trel/rfx.h"

namespace systembench {

// The objects that commits make and point fetches read.
struct item {
    item() = default;
    item(std::string n, std::int32_t p) : name(std::move(n)), price(p) {}
    virtual ~item() = default;
    std::string name;
    std::int32_t price = 0;

    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::name, "name");
        c.member(&item::price, "price");
    }
    static inline trel::cls<item> kmv_class{"systembench::item"};
};

// The objects that the selects read: the same shape, a class of their own.
struct row {
    row() = default;
    row(std::string n, std::int32_t p) : name(std::move(n)), price(p) {}
    virtual ~row() = default;
    std::string name;
    std::int32_t price = 0;

    static void kmv_class_init(trel::cls<row>& c)
    {
        c.member(&row::name, "name");
        c.member(&row::price, "price");
    }
    static inline trel::cls<row> kmv_class{"systembench::row"};
};

// The objects of the select of 10^6: a class of their own again, so that
// the other selects read what they read before.
struct bulk_row {
    bulk_row() = default;
    bulk_row(std::string n, std::int32_t p) : name(std::move(n)), price(p) {}
    virtual ~bulk_row() = default;
    std::string name;
    std::int32_t price = 0;

    static void kmv_class_init(trel::cls<bulk_row>& c)
    {
        c.member(&bulk_row::name, "name");
        c.member(&bulk_row::price, "price");
    }
    static inline trel::cls<bulk_row> kmv_class{"systembench::bulk_row"};
};

} // namespace systembench
