// Client patterns as the server matches them: the grammar and the whole
// match, the matcher's bound on one text, the time one request may spend
// matching, and the interrupt of a long pass.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "error/server_exceptions.h"
#include "index/FIxPattern.h"
#include "server/types/DBSession.h"

namespace fix_pattern_test {

using namespace trel;

// Short labels as a class of 10^5 objects holds them: "p1000000" and on.
std::vector<std::string> labels(int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back("p" + std::to_string(1000000 + i * 7));
    return out;
}

TEST(FIxPattern, EcmaScriptSyntaxMatchedCaseSensitivelyAgainstTheWholeText)
{
    struct row {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const row rows[] = {
        {"ab.*", "abc", true},
        {"b", "abc", false},
        {"ABC", "abc", false},
        {"", "", true},
        {"", "a", false},
        {"a|b", "b", true},
        {"(ab)+", "ababab", true},
        {"\\d{3}", "123", true},
        {"\\d{3}", "1234", false},
        {"[^a-c]x", "dx", true},
        {"(?:x|y)z", "yz", true},
        {"a(?=b)b", "ab", true},
        {"\\w+\\s\\w+", "two words", true},
        {"p100.*7", "p1000007", true},
    };
    for (const row& r : rows) {
        const fix_pattern p(r.pattern);
        EXPECT_EQ(p.matches(r.text), r.matches) << r.pattern << " on " << r.text;
    }
}

// One text that makes the matcher try too many states fails with the
// pattern and the matcher's reason; so does a malformed pattern.
TEST(FIxPattern, RefusalsCarryThePatternAndTheReason)
{
    const std::string exponential = "(.*)*(.*)*(.*)*x";
    const fix_pattern p(exponential);
    try {
        p.matches("p1000007aaaa");
        ADD_FAILURE() << "matched";
    } catch (const exception_invalid_regex& e) {
        EXPECT_EQ(e.regex(), exponential);
        EXPECT_NE(e.error().find("complexity"), std::string::npos) << e.error();
    }
    for (const char* bad : {"(", "a{2,1}", "[z-a]", "*a"}) {
        try {
            fix_pattern compiled(bad);
            ADD_FAILURE() << bad << " compiled";
        } catch (const exception_invalid_regex& e) {
            EXPECT_EQ(e.regex(), bad);
            EXPECT_FALSE(e.error().empty()) << bad;
        }
    }
}

// "(.*)*(.*)*x" stays below the matcher's bound on a short text, yet costs
// about a thousand times an ordinary pattern: a pass over many texts stops
// at the request's budget instead of running for minutes.
TEST(FIxPattern, APassOverManyTextsStopsAtTheBudgetAndOrdinaryPatternsNever)
{
    const std::vector<std::string> texts = labels(100000);
    {
        const fix_pattern ordinary("p1[0-9]*(7|9)");
        const fix_match_budget budget;
        fix_match_run run(ordinary, nullptr);
        std::size_t matched = 0;
        for (const std::string& t : texts)
            matched += run(t) ? 1 : 0;
        std::size_t expected = 0;
        for (const std::string& t : texts)
            expected += (t.back() == '7' || t.back() == '9') ? 1 : 0;
        EXPECT_EQ(matched, expected);
    }
    const fix_pattern costly("(.*)*(.*)*x");
    ASSERT_FALSE(costly.matches(texts.front())) << "one text stays within the matcher's bound";
    std::size_t tried = 0;
    try {
        const fix_match_budget budget;
        fix_match_run run(costly, nullptr);
        for (const std::string& t : texts) {
            run(t);
            ++tried;
        }
        ADD_FAILURE() << "every text matched";
    } catch (const exception_invalid_regex& e) {
        EXPECT_EQ(e.regex(), "(.*)*(.*)*x");
        EXPECT_NE(e.error().find("costs more"), std::string::npos) << e.error();
    }
    EXPECT_LT(tried, texts.size() / 10);
}

// A pass checks its session before every text: the interrupt of the
// client and the server's stop end it with the cancelled failure.
TEST(FIxPattern, APassEndsAtTheSessionsInterruptOrTheServersStop)
{
    const fix_pattern p("p.*");
    for (const bool by_stop : {false, true}) {
        SCOPED_TRACE(by_stop ? "stop" : "interrupt");
        DBSession session;
        std::atomic<bool> stop{false};
        session.stop_flag(&stop);
        fix_match_run run(p, &session);
        EXPECT_TRUE(run("p1"));
        if (by_stop)
            stop.store(true);
        else
            session.cancel_current_operation();
        EXPECT_THROW(run("p2"), exception_operation_cancelled);
        // A new request clears the client's interrupt, never the stop.
        session.clear_cancel_flag();
        if (by_stop)
            EXPECT_THROW(run("p3"), exception_operation_cancelled);
        else
            EXPECT_TRUE(run("p3"));
    }
}

} // namespace fix_pattern_test
