// The allowance of log lines about peers that have not logged in: a few per
// address per interval, the rest counted and said by the next line written
// about that address; addresses past the bound share one allowance.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "server/peer_fault_log.h"

namespace peer_fault_log_test {
namespace {

using namespace trel;
using namespace std::chrono_literals;

// 127.0.0.<last>, in network byte order.
constexpr std::uint32_t address(std::uint8_t last) { return 0x0000007fU | (std::uint32_t(last) << 24); }

// One line asked for: about whom, when (ms from the start), and what the
// allowance answers: "held" or the note the line gets.
struct asked {
    std::uint32_t from;
    int at_ms;
    std::string answer;
};

std::string answer_of(const std::optional<peer_fault_log::allowed>& a) { return a ? "write" + a->note() : "held"; }

TEST(peer_fault_log, a_few_lines_an_address_an_interval_and_the_rest_counted)
{
    struct sequence_case {
        const char* name;
        std::vector<asked> lines;
        std::uint64_t held_back;
    };
    const std::uint32_t a = address(1), b = address(2), c = address(3);
    const sequence_case cases[] = {
        {"within the allowance", {{a, 0, "write"}, {a, 1, "write"}, {a, 2, "write"}}, 0},
        {"past it: held, then counted in the next interval's first line",
         {{a, 0, "write"},
          {a, 1, "write"},
          {a, 2, "write"},
          {a, 3, "held"},
          {a, 4, "held"},
          {a, 9999, "held"},
          {a, 10000, "write (3 earlier lines about this address not written)"},
          {a, 10001, "write"}},
         3},
        {"one held line is a line",
         {{a, 0, "write"},
          {a, 0, "write"},
          {a, 0, "write"},
          {a, 5, "held"},
          {a, 20000, "write (1 earlier line about this address not written)"}},
         1},
        {"each address its own",
         {{a, 0, "write"}, {a, 0, "write"}, {a, 0, "write"}, {a, 0, "held"}, {b, 0, "write"}, {b, 0, "write"}},
         1},
        {"past the bound on addresses, the others share one allowance",
         {{a, 0, "write"},
          {b, 0, "write"},
          {c, 0, "write"},
          {address(4), 0, "write"},
          {address(5), 0, "write"},
          {address(6), 0, "held"},
          {c, 10, "held"},
          {a, 20, "write (2 earlier lines about other addresses not written)"},
          {address(7), 20000, "write"}},
         2},
    };
    for (const sequence_case& s : cases) {
        SCOPED_TRACE(s.name);
        // Three lines each 10 s, two addresses kept apart.
        peer_fault_log log(3, 10s, 2);
        const auto start = peer_fault_log::clock::now();
        for (const asked& l : s.lines) {
            SCOPED_TRACE(l.at_ms);
            EXPECT_EQ(answer_of(log.admit(l.from, start + std::chrono::milliseconds(l.at_ms))), l.answer);
        }
        EXPECT_EQ(log.held_back(), s.held_back);
    }
}

// An address whose window passed with nothing held back makes room for a
// new one: a long-running server keeps only the addresses that matter.
TEST(peer_fault_log, addresses_with_nothing_to_say_make_room)
{
    peer_fault_log log(1, 10s, 2);
    const auto start = peer_fault_log::clock::now();
    EXPECT_EQ(answer_of(log.admit(address(1), start)), "write");
    EXPECT_EQ(answer_of(log.admit(address(2), start)), "write");
    EXPECT_EQ(answer_of(log.admit(address(2), start)), "held");
    // Address 1 said all it had, long ago: a newcomer takes its place and
    // has an allowance of its own; address 2 keeps its count.
    EXPECT_EQ(answer_of(log.admit(address(3), start + 11s)), "write");
    EXPECT_EQ(answer_of(log.admit(address(3), start + 11s)), "held");
    EXPECT_EQ(answer_of(log.admit(address(2), start + 12s)), "write (1 earlier line about this address not written)");
}

} // namespace
} // namespace peer_fault_log_test
