/*
 * Turns a list of source paths from the environment into a GoogleTest filter made of full test
 * names. It walks the registered tests, keeps those whose recorded file ends in a listed path and
 * whose name passes the filter already given, and joins them with ':'. The given filter is read
 * before it is replaced, so flags must have been parsed by then.
 */
#include "testing/select_tests.h"

#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace trel::testkit {
namespace {

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. Both
// users of the result skip them.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& name)
{
    for (const auto& p : patterns)
        if (!p.empty() && fnmatch(p.c_str(), name.c_str(), 0) == 0)
            return true;
    return false;
}

// GoogleTest's filter: positive patterns, then '-' and negative ones.
bool passes_filter(const std::string& filter, const std::string& name)
{
    // Without a '-', dash is npos and the whole filter is positive. "-A.*" leaves positive empty,
    // which lets every name in until the negative patterns are tried.
    const auto dash = filter.find('-');
    const std::string positive = filter.substr(0, dash);
    const bool in = positive.empty() || matches_any(split(positive, ':'), name);
    if (!in || dash == std::string::npos)
        return in;
    return !matches_any(split(filter.substr(dash + 1), ':'), name);
}

// The file as the compiler saw it ends in the source's path from the top.
bool defined_in(const char* file, const std::vector<std::string>& sources)
{
    const std::string_view f(file);
    for (const auto& s : sources) {
        if (s.empty() || f.size() < s.size() || f.substr(f.size() - s.size()) != s)
            continue;
        // The match must begin at a path component: "a/b.cpp" fits "/src/a/b.cpp" but not
        // "/src/xa/b.cpp".
        if (f.size() == s.size() || f[f.size() - s.size() - 1] == '/')
            return true;
    }
    return false;
}

}  // namespace

void select_tests_by_source()
{
    const char* listed = std::getenv("TREL_TEST_SOURCES");
    if (listed == nullptr)
        return;
    const auto sources = split(listed, ',');
    const std::string given = GTEST_FLAG_GET(filter);
    std::string filter;
    bool any = false;
    const auto& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const auto& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const auto& info = *suite.GetTestInfo(t);
            if (!defined_in(info.file(), sources))
                continue;
            // Set before the given filter is applied, so a list whose tests are all filtered out
            // runs nothing instead of ending in the error below.
            any = true;
            const std::string name = std::string(suite.name()) + "." + info.name();
            if (!passes_filter(given, name))
                continue;
            if (!filter.empty())
                filter += ':';
            filter += name;
        }
    }
    if (!any) {
        std::fprintf(stderr, "TREL_TEST_SOURCES=%s names no test of this program\n", listed);
        std::exit(2);
    }
    // Nothing of this entry passes the given filter: run nothing.
    GTEST_FLAG_SET(filter, filter.empty() ? std::string("-*") : filter);
}

}  // namespace trel::testkit
