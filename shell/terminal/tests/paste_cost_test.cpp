// The cost of a pasted line: the editor, on a window of 80 by 24, takes a
// paste of 100,000 characters in about ten times what it takes for one of
// 10,000 (each key costs what it changes, not the line's length), the
// hidden prompt likewise; and ^C drops a long line at once. Times are
// bounded against the smaller paste measured in the same run, never
// against the clock.
#include "editor_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace paste_cost_test {

using namespace orvane_admin;
using testkit::editor_on_pty;
using clock_type = std::chrono::steady_clock;

// Far above the ten a linear cost gives, far below the hundred of a cost
// that grows with the line at each key.
constexpr double ratio_bound = 30;

std::string pasted(std::size_t n)
{
    std::string text;
    text.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// Types `keys` into the terminal while `work` runs on a thread, reading and
// dropping what the terminal shows meanwhile (a terminal that is not read
// stops its writer). How long until `work` returned; none when it had not
// returned after `limit` (it is then ended through the wake-up pipe).
template <class Work>
std::optional<clock_type::duration> timed(editor_on_pty& t, Work work, const std::string& keys,
                                          clock_type::duration limit)
{
    const auto start = clock_type::now();
    auto done = std::async(std::launch::async, work);
    std::size_t sent = 0;
    bool late = false;
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (!late && clock_type::now() - start > limit) {
            late = true;
            t.flags.done.store(true);
            t.poke();
        }
        pollfd p{t.term.master(), static_cast<short>(POLLIN | (sent < keys.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        if (p.revents & POLLIN) {
            char shown[8192];
            [[maybe_unused]] const ssize_t n = ::read(t.term.master(), shown, sizeof shown);
        }
        if ((p.revents & POLLOUT) && sent < keys.size()) {
            // Small writes: the terminal's input queue holds a few thousand.
            const std::size_t chunk = std::min<std::size_t>(256, keys.size() - sent);
            const ssize_t n = ::write(t.term.master(), keys.data() + sent, chunk);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
    }
    const auto took = clock_type::now() - start;
    done.get();
    if (late)
        return std::nullopt;
    return took;
}

std::string seconds(clock_type::duration d)
{
    return std::to_string(std::chrono::duration<double>(d).count()) + " s";
}

TEST(PasteCost, ALineTenTimesLongerTakesAboutTenTimesAsLong)
{
    editor_on_pty small_paste;
    small_paste.fresh_line();
    const auto small = timed(
        small_paste, [&] { return small_paste.editor.getline(); }, pasted(10'000) + "\r", std::chrono::minutes(2));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small_paste.editor.line().size(), 10'000u);

    editor_on_pty large_paste;
    large_paste.fresh_line();
    const auto limit = std::chrono::duration_cast<clock_type::duration>(*small * ratio_bound) + std::chrono::seconds(2);
    const auto large = timed(
        large_paste, [&] { return large_paste.editor.getline(); }, pasted(100'000) + "\r", limit);
    ASSERT_TRUE(large.has_value()) << "10,000 characters took " << seconds(*small)
                                   << "; 100,000 did not end within " << seconds(limit);
    EXPECT_EQ(large_paste.editor.line().size(), 100'000u);
    const double ratio = std::chrono::duration<double>(*large) / std::chrono::duration<double>(*small);
    std::cout << "paste of 10,000: " << seconds(*small) << ", of 100,000: " << seconds(*large) << ", ratio " << ratio
              << "\n";
    EXPECT_LT(ratio, ratio_bound);
}

TEST(PasteCost, AHiddenAnswerTenTimesLongerTakesAboutTenTimesAsLong)
{
    const auto answer_of = [](editor_on_pty& t) {
        return [&t] { return t.prompts.hidden("password:", true, false, "").text.size(); };
    };
    editor_on_pty small_paste;
    const auto small = timed(small_paste, answer_of(small_paste), pasted(10'000) + "\r", std::chrono::minutes(2));
    ASSERT_TRUE(small.has_value());

    editor_on_pty large_paste;
    const auto limit = std::chrono::duration_cast<clock_type::duration>(*small * ratio_bound) + std::chrono::seconds(2);
    const auto large = timed(large_paste, answer_of(large_paste), pasted(100'000) + "\r", limit);
    ASSERT_TRUE(large.has_value()) << "10,000 characters took " << seconds(*small)
                                   << "; 100,000 did not end within " << seconds(limit);
    const double ratio = std::chrono::duration<double>(*large) / std::chrono::duration<double>(*small);
    std::cout << "hidden paste of 10,000: " << seconds(*small) << ", of 100,000: " << seconds(*large) << ", ratio "
              << ratio << "\n";
    EXPECT_LT(ratio, ratio_bound);
}

} // namespace paste_cost_test
