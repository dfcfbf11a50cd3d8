#include "index/FIxPattern.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "error/server_exceptions.h"
#include "server/types/DBSession.h"

namespace trel {

namespace {

[[noreturn]] void refuse(const std::string& pattern, const std::string& why)
{
    throw exception_invalid_regex(pattern, why);
}

// Reads "{m}", "{m,}" or "{m,n}" at i; answers the largest count it allows
// (m + 1 for "{m,}") and moves i past it, or 0 when no repetition is there.
std::size_t counted(const std::string& p, std::size_t& i)
{
    if (i >= p.size() || p[i] != '{')
        return 0;
    std::size_t j = i + 1;
    auto number = [&](std::size_t& out) {
        std::size_t start = j;
        out = 0;
        while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) {
            out = out * 10 + std::size_t(p[j] - '0');
            if (out > fix_pattern_limits::max_repeat)
                refuse(p, "counted repetition beyond " + std::to_string(fix_pattern_limits::max_repeat));
            ++j;
        }
        return j > start;
    };
    std::size_t m = 0, n = 0;
    if (!number(m))
        return 0; // a plain brace; the engine decides
    bool open = false;
    if (j < p.size() && p[j] == ',') {
        ++j;
        open = !number(n);
    } else {
        n = m;
    }
    if (j >= p.size() || p[j] != '}')
        return 0;
    i = j + 1;
    return std::max(open ? m + 1 : n, m);
}

// The size of the expression with each counted repetition written out,
// with the nesting of groups checked on the way.
void check_shape(const std::string& p)
{
    std::vector<std::size_t> frames{0}; // size so far of each open group
    std::size_t i = 0;
    auto add = [&](std::size_t atom) {
        std::size_t times = counted(p, i);
        if (times > 1)
            atom *= times;
        frames.back() += atom;
        if (frames.back() > fix_pattern_limits::max_expanded)
            refuse(p, "pattern too large once its repetitions are written out");
    };
    while (i < p.size()) {
        const char c = p[i++];
        if (c == '\\') {
            if (i < p.size())
                ++i;
            add(1);
        } else if (c == '[') {
            if (i < p.size() && p[i] == '^')
                ++i;
            if (i < p.size() && p[i] == ']')
                ++i;
            while (i < p.size() && p[i] != ']')
                i += p[i] == '\\' && i + 1 < p.size() ? 2 : 1;
            if (i < p.size())
                ++i;
            add(1);
        } else if (c == '(') {
            frames.push_back(0);
            if (frames.size() - 1 > fix_pattern_limits::max_depth)
                refuse(p, "groups nested deeper than " + std::to_string(fix_pattern_limits::max_depth));
        } else if (c == ')') {
            if (frames.size() == 1)
                return; // unbalanced; the engine refuses it
            std::size_t group = frames.back() + 1;
            frames.pop_back();
            add(group);
        } else {
            add(1);
        }
    }
}

// The processor time this thread has used: what a match costs, whatever
// else the machine runs.
std::chrono::nanoseconds thread_time()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The budget of the request running on this thread.
struct budget_state {
    int depth = 0;
    std::chrono::nanoseconds spent{0};
    std::uint64_t texts = 0;
};
thread_local budget_state budget;

// The clock is read once per this many texts: a read costs about what
// matching a short text with an ordinary pattern does.
constexpr std::uint64_t texts_per_clock_read = 16;

} // namespace

fix_pattern::fix_pattern(const std::string& pattern) : _text(pattern)
{
    if (pattern.size() > fix_pattern_limits::max_length)
        refuse(pattern, "pattern longer than " + std::to_string(fix_pattern_limits::max_length) + " characters");
    check_shape(pattern);
    try {
        _re.assign(pattern, boost::regex::ECMAScript);
    } catch (const std::exception& e) {
        refuse(pattern, e.what());
    }
}

bool fix_pattern::matches(const char* first, const char* last) const
{
    try {
        return boost::regex_match(first, last, _re);
    } catch (const std::runtime_error& e) {
        // The matcher gave up: too many states for this text.
        refuse(_text, e.what());
    }
}

std::optional<bool> fix_pattern::decides(const char* first, const char* last) const
{
    try {
        return boost::regex_match(first, last, _re);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

fix_match_run::fix_match_run(const fix_pattern& pattern, const DBSession* session)
    : _pattern(pattern), _session(session), _start(thread_time())
{
}

fix_match_run::~fix_match_run()
{
    if (budget.depth > 0) {
        budget.spent += thread_time() - _start;
        budget.texts += _texts;
    }
}

bool fix_match_run::operator()(const char* first, const char* last)
{
    account(first, last);
    return _pattern.matches(first, last);
}

std::optional<bool> fix_match_run::decides(const std::string& text)
{
    account(text.data(), text.data() + text.size());
    return _pattern.decides(text.data(), text.data() + text.size());
}

void fix_match_run::account(const char* first, const char* last)
{
    if (_session)
        _session->check_cancel_flag();
    _texts += 1 + std::uint64_t(last - first) / fix_pattern_limits::text_unit;
    if (_texts >= _next_check) {
        if (_next_check > 0)
            check_budget();
        _next_check = _texts + texts_per_clock_read;
    }
}

void fix_match_run::check_budget()
{
    const bool shared = budget.depth > 0;
    const std::chrono::nanoseconds spent = (shared ? budget.spent : std::chrono::nanoseconds(0)) + thread_time() - _start;
    const std::uint64_t texts = (shared ? budget.texts : 0) + _texts;
    const std::chrono::nanoseconds allowed =
        fix_pattern_limits::match_base_time + fix_pattern_limits::match_time_per_text * texts;
    if (spent > allowed)
        refuse(_pattern.text(), "matching the pattern costs more than a request may spend on it");
}

fix_match_budget::fix_match_budget()
{
    if (budget.depth++ == 0) {
        budget.spent = std::chrono::nanoseconds(0);
        budget.texts = 0;
    }
}

fix_match_budget::~fix_match_budget() { --budget.depth; }

} // namespace trel
