#pragma once
// What the soak and crash runs store: shared counters that clients read,
// increment and commit, and items that each client makes in small linked
// graphs, owns alone, finds again by query and erases a graph at a time.

#include <cstdint>

#include "rfx/descriptors/cls.h"

namespace soak {

struct counter {
    virtual ~counter() = default;
    std::int64_t value = 0;

    static void kmv_class_init(trel::cls<counter>& c) { c.member(&counter::value, "value"); }
    static inline trel::cls<counter> kmv_class{"soak::counter"};
};

struct item {
    virtual ~item() = default;
    std::int32_t owner = 0; // the client that made it
    std::int32_t batch = 0; // the graph it was committed in, unique over all clients
    std::int32_t value = 0;
    item* next = nullptr;   // the next item of its graph

    static void kmv_class_init(trel::cls<item>& c)
    {
        c.member(&item::owner, "owner");
        c.member(&item::batch, "batch");
        c.member(&item::value, "value");
        c.member(&item::next, "next");
    }
    static inline trel::cls<item> kmv_class{"soak::item"};
};

} // namespace soak
