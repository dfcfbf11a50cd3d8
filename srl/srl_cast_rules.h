#pragma once
// Whether a class serializer accepts, and whether it reports, a member whose
// kind changed since the data was stored: a smart reference that became a raw
// pointer or the reverse, or a primitive of another type. One word of flags;
// only bits 0 to 5 are ever set.

#include <cstdint>

namespace trel {

class srl_cast_rules {
public:
    enum class rule_bitix : unsigned {
        cast_ref2ptr = 0,    // a stored reference may be read into a raw pointer
        log_ref2ptr = 1,     // ... and the change is reported (and accepted)
        cast_ptr2ref = 2,    // a stored raw pointer may be read into a reference
        log_ptr2ref = 3,     // ... reported (and accepted)
        cast_primitives = 4, // a stored primitive may be converted to the new type
        log_primitives = 5,  // ... reported (and accepted)
    };

    // Every change of the three kinds is accepted and reported.
    static constexpr std::uint64_t default_word = (1u << 1) | (1u << 3) | (1u << 5);

    // The kinds of change a node meets while it checks its member.
    enum class change { ref2ptr, ptr2ref, primitives };
    // What the node does with such a change.
    enum class outcome {
        report_cast, // reported as a cast, accepted
        accept,      // accepted without a report
        report_failed,
    };

    constexpr srl_cast_rules() = default;

    // Bits past the last flag read as clear and cannot be set.
    constexpr bool bit(rule_bitix ix) const { return valid(ix) && (_rules >> unsigned(ix)) & 1u; }
    constexpr void bit(rule_bitix ix, bool on)
    {
        if (!valid(ix))
            return;
        const std::uint64_t mask = std::uint64_t(1) << unsigned(ix);
        _rules = on ? (_rules | mask) : (_rules & ~mask);
    }

    constexpr bool cast_ref2ptr() const { return bit(rule_bitix::cast_ref2ptr); }
    constexpr void cast_ref2ptr(bool on) { bit(rule_bitix::cast_ref2ptr, on); }
    constexpr bool log_ref2ptr() const { return bit(rule_bitix::log_ref2ptr); }
    constexpr void log_ref2ptr(bool on) { bit(rule_bitix::log_ref2ptr, on); }
    constexpr bool cast_ptr2ref() const { return bit(rule_bitix::cast_ptr2ref); }
    constexpr void cast_ptr2ref(bool on) { bit(rule_bitix::cast_ptr2ref, on); }
    constexpr bool log_ptr2ref() const { return bit(rule_bitix::log_ptr2ref); }
    constexpr void log_ptr2ref(bool on) { bit(rule_bitix::log_ptr2ref, on); }
    constexpr bool cast_primitives() const { return bit(rule_bitix::cast_primitives); }
    constexpr void cast_primitives(bool on) { bit(rule_bitix::cast_primitives, on); }
    constexpr bool log_primitives() const { return bit(rule_bitix::log_primitives); }
    constexpr void log_primitives(bool on) { bit(rule_bitix::log_primitives, on); }

    // The report flag wins: reported changes are accepted too. Without either
    // flag the node fails.
    constexpr outcome on_change(change c) const
    {
        const auto [cast, log] = flags(c);
        if (bit(log))
            return outcome::report_cast;
        if (bit(cast))
            return outcome::accept;
        return outcome::report_failed;
    }

    constexpr std::uint64_t word() const { return _rules; }

    constexpr bool operator==(const srl_cast_rules&) const = default;

private:
    struct flag_pair {
        rule_bitix cast;
        rule_bitix log;
    };

    static constexpr bool valid(rule_bitix ix) { return unsigned(ix) <= unsigned(rule_bitix::log_primitives); }

    static constexpr flag_pair flags(change c)
    {
        switch (c) {
        case change::ref2ptr:
            return {rule_bitix::cast_ref2ptr, rule_bitix::log_ref2ptr};
        case change::ptr2ref:
            return {rule_bitix::cast_ptr2ref, rule_bitix::log_ptr2ref};
        case change::primitives:
            break;
        }
        return {rule_bitix::cast_primitives, rule_bitix::log_primitives};
    }

    std::uint64_t _rules = default_word;
};

} // namespace trel
