#pragma once
// Regular expressions that clients send (pattern matches of queries, index
// listings and index requests), matched at a bounded cost.
//
// A pattern is compiled once, before any lock is taken, and only when it is
// small: at most max_length characters, groups nested at most max_depth
// deep, and counted repetitions that keep the compiled expression small.
// It is matched with Boost.Regex (ECMAScript syntax, case-sensitive, the
// whole text), whose matcher gives up on a text once it has tried more
// states than a bound made from the sizes of pattern and text. That bounds
// one match, not a scan of many texts: a pattern such as "(.*)*(.*)*x"
// stays below the bound on a short text yet costs thousands of times what
// an ordinary pattern does. So the matching one request does is bounded as
// a whole too: it may take the processor for match_base_time plus
// match_time_per_text for each text it matched (a long text counts once
// for every text_unit bytes it has); past that it fails. Texts of any
// length are matched whole.
//
// Every refusal raises exception_invalid_regex with the pattern and the
// reason: a pattern too large or malformed, a text that exceeds the
// matcher's bound, a request past its matching time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/regex.hpp>

namespace trel {

class DBSession;

struct fix_pattern_limits {
    static constexpr std::size_t max_length = 512;
    static constexpr std::size_t max_depth = 32;
    // Bound of one counted repetition and of the size of the expression
    // with every repetition written out.
    static constexpr std::size_t max_repeat = 1000;
    static constexpr std::size_t max_expanded = 20000;
    // The processor time one request's matching may take: an ordinary
    // pattern needs well under a microsecond per short text.
    static constexpr std::chrono::milliseconds match_base_time{500};
    static constexpr std::chrono::microseconds match_time_per_text{4};
    static constexpr std::size_t text_unit = 256;
};

// A compiled client pattern.
class fix_pattern {
public:
    // Compiles the pattern; exception_invalid_regex when it is too large or
    // does not compile.
    explicit fix_pattern(const std::string& pattern);

    const std::string& text() const { return _text; }

    // Whether the whole text matches; exception_invalid_regex when the
    // match exceeds the matcher's bound. Counts toward no budget: for a
    // handful of texts (index names). Loops over many texts use fix_match_run.
    bool matches(const char* first, const char* last) const;
    bool matches(const std::string& text) const { return matches(text.data(), text.data() + text.size()); }
    // The same, but empty where the matcher gives up on the text.
    std::optional<bool> decides(const char* first, const char* last) const;

private:
    std::string _text;
    boost::regex _re;
};

// One pass of a pattern over many texts, within the matching budget of the
// request that runs on this thread (see fix_match_budget), watching the
// session's interrupt: exception_operation_cancelled once it is set.
class fix_match_run {
public:
    // session may be null: nothing to watch.
    fix_match_run(const fix_pattern& pattern, const DBSession* session);
    // Adds the time it took to the request's budget.
    ~fix_match_run();
    fix_match_run(const fix_match_run&) = delete;
    fix_match_run& operator=(const fix_match_run&) = delete;

    bool operator()(const char* first, const char* last);
    bool operator()(const std::string& text) { return (*this)(text.data(), text.data() + text.size()); }
    // Empty where the matcher gives up on this text (a text the caller
    // made, whose refusal would be no answer about stored texts); the
    // budget and the interrupt hold as for any text.
    std::optional<bool> decides(const std::string& text);

private:
    // Counts the text toward the budget and watches the interrupt.
    void account(const char* first, const char* last);
    // Reads the clock: exception_invalid_regex past the budget.
    void check_budget();

    const fix_pattern& _pattern;
    const DBSession* _session;
    std::chrono::nanoseconds _start;
    // Texts matched, long ones counted once per text_unit bytes.
    std::uint64_t _texts = 0;
    std::uint64_t _next_check = 0;
};

// The matching budget of one request: whatever fix_match_runs run on this
// thread while one is alive share it. Nested scopes (a query within a
// query) share the outermost one. Runs outside any scope have a budget of
// their own each.
class fix_match_budget {
public:
    fix_match_budget();
    ~fix_match_budget();
    fix_match_budget(const fix_match_budget&) = delete;
    fix_match_budget& operator=(const fix_match_budget&) = delete;
};

} // namespace trel
