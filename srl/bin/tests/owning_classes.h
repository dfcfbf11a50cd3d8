#pragma once
// Classes that own parts through owning pointers (std::unique_ptr), for the
// readers' tests and fuzz targets: a node that owns two nodes and points at
// a third, with a map of slots that own parts (as option sets own option
// values), and an item whose map lies at the start of a base part. Nodes and
// parts count themselves, so that a test sees every object freed exactly
// once; a part or node read with a negative value is refused by its
// post-read hook, which runs after the containers of its graph were
// completed.

#include <map>
#include <memory>
#include <string>

#include "srl/srl_exceptions.h"
#include "trel/rfx.h"

namespace srltest {

struct opart {
    opart() { ++live; }
    opart(const opart&) = delete;
    opart& operator=(const opart&) = delete;
    virtual ~opart() { --live; }

    int v = 0;

    void check_read()
    {
        if (v < 0)
            throw trel::exception_read_failed("part read with a negative value");
    }
    static inline int live = 0;
    static void kmv_class_init(trel::cls<opart>& c)
    {
        c.member(&opart::v, "v");
        c.set_post_internalize(&opart::check_read);
    }
    static inline trel::cls<opart> kmv_class{"srltest::opart"};
};

struct oslot {
    std::unique_ptr<opart> value;
    opart* plain = nullptr;

    static void kmv_class_init(trel::cls<oslot>& c)
    {
        c.member(&oslot::value, "value");
        c.member(&oslot::plain, "plain");
    }
    static inline trel::cls<oslot> kmv_class{"srltest::oslot"};
};

struct onode {
    onode() { ++live; }
    onode(const onode&) = delete;
    onode& operator=(const onode&) = delete;
    virtual ~onode() { --live; }

    int v = 0;
    std::unique_ptr<onode> first;
    std::unique_ptr<onode> second;
    onode* plain = nullptr;
    std::map<std::string, oslot> slots;

    void check_read()
    {
        if (v < 0)
            throw trel::exception_read_failed("node read with a negative value");
    }
    // Gives up what it owns without freeing it: for graphs built in a test
    // out of objects that the test itself holds.
    void disown()
    {
        (void)first.release();
        (void)second.release();
        for (auto& [key, slot] : slots)
            (void)slot.value.release();
    }
    static inline int live = 0;
    static void kmv_class_init(trel::cls<onode>& c)
    {
        c.member(&onode::v, "v");
        c.member(&onode::first, "first");
        c.member(&onode::second, "second");
        c.member(&onode::plain, "plain");
        c.member(&onode::slots, "slots");
        c.set_post_internalize(&onode::check_read);
    }
    static inline trel::cls<onode> kmv_class{"srltest::onode"};
};

// The slots lie at the start of the base part, which lies at the start of
// the item: three values at one address.
struct oslots {
    std::map<std::string, oslot> slots;
    static void kmv_class_init(trel::cls<oslots>& c) { c.member(&oslots::slots, "slots"); }
    static inline trel::cls<oslots> kmv_class{"srltest::oslots"};
};

struct oitem : oslots {
    int n = 0;
    static void kmv_class_init(trel::cls<oitem>& c)
    {
        c.base<oslots>();
        c.member(&oitem::n, "n");
    }
    static inline trel::cls<oitem> kmv_class{"srltest::oitem"};
};

} // namespace srltest
