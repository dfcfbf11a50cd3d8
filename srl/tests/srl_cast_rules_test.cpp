// The flags that decide how a changed member kind is read.

#include <gtest/gtest.h>

#include <cstdint>

#include "srl/srl_cast_rules.h"

namespace {

using trel::srl_cast_rules;
using ix = srl_cast_rules::rule_bitix;
using change = srl_cast_rules::change;
using outcome = srl_cast_rules::outcome;

// One row per flag. The getter and setter share a name, so the member pointer types here choose
// the overload: const without argument to read, bool argument to write.
struct flag_case {
    const char* name;
    ix bit;
    bool (srl_cast_rules::*get)() const;
    void (srl_cast_rules::*set)(bool);
};

const flag_case flags[] = {
    {"cast_ref2ptr", ix::cast_ref2ptr, &srl_cast_rules::cast_ref2ptr, &srl_cast_rules::cast_ref2ptr},
    {"log_ref2ptr", ix::log_ref2ptr, &srl_cast_rules::log_ref2ptr, &srl_cast_rules::log_ref2ptr},
    {"cast_ptr2ref", ix::cast_ptr2ref, &srl_cast_rules::cast_ptr2ref, &srl_cast_rules::cast_ptr2ref},
    {"log_ptr2ref", ix::log_ptr2ref, &srl_cast_rules::log_ptr2ref, &srl_cast_rules::log_ptr2ref},
    {"cast_primitives", ix::cast_primitives, &srl_cast_rules::cast_primitives, &srl_cast_rules::cast_primitives},
    {"log_primitives", ix::log_primitives, &srl_cast_rules::log_primitives, &srl_cast_rules::log_primitives},
};

// Rules whose word is 0. A default-constructed object starts at 42, so each flag in the table has
// to be cleared explicitly.
srl_cast_rules cleared()
{
    srl_cast_rules r;
    for (const auto& f : flags)
        r.bit(f.bit, false);
    return r;
}

TEST(srl_cast_rules, defaults_report_every_change)
{
    const srl_cast_rules r;
    // 42 is 2 + 8 + 32: the three log bits (1, 3 and 5) are set and the three cast bits (0, 2 and
    // 4) are clear.
    EXPECT_EQ(r.word(), 42u);
    EXPECT_FALSE(r.cast_ref2ptr());
    EXPECT_TRUE(r.log_ref2ptr());
    EXPECT_FALSE(r.cast_ptr2ref());
    EXPECT_TRUE(r.log_ptr2ref());
    EXPECT_FALSE(r.cast_primitives());
    EXPECT_TRUE(r.log_primitives());
}

TEST(srl_cast_rules, each_flag_is_its_own_bit)
{
    for (const auto& f : flags) {
        SCOPED_TRACE(f.name);
        srl_cast_rules r = cleared();
        ASSERT_EQ(r.word(), 0u);
        (r.*f.set)(true);
        // Compares the whole word, not just the getter, so a setter that also touched a
        // neighbour's bit would fail. For log_ptr2ref the word is 1 << 3 = 8.
        EXPECT_EQ(r.word(), std::uint64_t(1) << unsigned(f.bit));
        EXPECT_TRUE((r.*f.get)());
        EXPECT_TRUE(r.bit(f.bit));
        // Setting a set flag, or clearing a clear one, changes nothing.
        (r.*f.set)(true);
        EXPECT_EQ(r.word(), std::uint64_t(1) << unsigned(f.bit));
        (r.*f.set)(false);
        EXPECT_EQ(r.word(), 0u);
        (r.*f.set)(false);
        EXPECT_EQ(r.word(), 0u);
        EXPECT_FALSE((r.*f.get)());

        // The other flags are left alone.
        srl_cast_rules all;
        for (const auto& g : flags)
            all.bit(g.bit, true);
        // Six flags in bits 0 to 5 add up to 63. Clearing log_ptr2ref, for example, must then
        // leave 63 - 8 = 55.
        ASSERT_EQ(all.word(), 63u);
        all.bit(f.bit, false);
        EXPECT_EQ(all.word(), 63u & ~(std::uint64_t(1) << unsigned(f.bit)));
    }
}

TEST(srl_cast_rules, no_bit_past_the_flags)
{
    srl_cast_rules r;
    // 6 is the first position past the flags and 63 the top bit of a 64-bit word; shifting such a
    // word by 64 or 200 would be undefined. Writes there must be ignored and reads must give
    // false.
    for (unsigned b : {6u, 7u, 63u, 64u, 200u}) {
        r.bit(static_cast<ix>(b), true);
        EXPECT_EQ(r.word(), 42u) << b;
        EXPECT_FALSE(r.bit(static_cast<ix>(b))) << b;
    }
}

TEST(srl_cast_rules, copies_are_independent)
{
    srl_cast_rules a;
    srl_cast_rules b = a;
    b.cast_primitives(true);
    b.log_ref2ptr(false);
    EXPECT_EQ(a.word(), 42u);
    EXPECT_EQ(b.word(), 42u + 16u - 2u);
    a = b;
    // Takes b from 56 to 24. That a still holds 56 shows the assignment copied the word.
    b.log_primitives(false);
    EXPECT_EQ(a.word(), 56u);
    EXPECT_NE(a, b);
}

TEST(srl_cast_rules, outcome_of_a_changed_member_kind)
{
    // Expected outcomes per kind of change. A set log flag gives report_cast whatever the cast
    // flag says, a cast flag alone gives accept, and neither gives report_failed.
    struct row {
        const char* label;
        std::uint64_t set_bits; // applied to cleared rules; ~0 keeps the defaults
        outcome ref2ptr, ptr2ref, primitives;
    };
    const row rows[] = {
        {"defaults", ~std::uint64_t(0), outcome::report_cast, outcome::report_cast, outcome::report_cast},
        {"all clear", 0, outcome::report_failed, outcome::report_failed, outcome::report_failed},
        {"cast flags only", 1 | 4 | 16, outcome::accept, outcome::accept, outcome::accept},
        {"all set", 63, outcome::report_cast, outcome::report_cast, outcome::report_cast},
        {"pointer to reference only", 4, outcome::report_failed, outcome::accept, outcome::report_failed},
        {"report primitives only", 32, outcome::report_failed, outcome::report_failed, outcome::report_cast},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        srl_cast_rules rules;
        // The marker cannot collide with a real combination, since those use the low six bits
        // only.
        if (r.set_bits != ~std::uint64_t(0)) {
            rules = cleared();
            // Takes set_bits apart by position: 4 turns on bit 2 alone, which is cast_ptr2ref.
            for (unsigned b = 0; b < 6; ++b)
                rules.bit(static_cast<ix>(b), (r.set_bits >> b) & 1u);
        }
        EXPECT_EQ(rules.on_change(change::ref2ptr), r.ref2ptr);
        EXPECT_EQ(rules.on_change(change::ptr2ref), r.ptr2ref);
        EXPECT_EQ(rules.on_change(change::primitives), r.primitives);
    }
}

} // namespace
