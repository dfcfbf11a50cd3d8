#pragma once
// Regular expressions that clients send (pattern matches of queries, index
// listings). A pattern is compiled once, before any lock is taken, and only
// when it is small: at most max_length characters, groups nested at most
// max_depth deep, and counted repetitions that keep the compiled expression
// small. Anything else, and a pattern the engine refuses, raises
// exception_invalid_regex (with the pattern and the reason), which reaches
// the client.

#include <cstddef>
#include <regex>
#include <string>

namespace trel {

struct fix_pattern_limits {
    static constexpr std::size_t max_length = 512;
    static constexpr std::size_t max_depth = 32;
    // Bound of one counted repetition and of the size of the expression
    // with every repetition written out.
    static constexpr std::size_t max_repeat = 1000;
    static constexpr std::size_t max_expanded = 20000;
};

// ECMAScript grammar, case-sensitive.
std::regex fix_compile_pattern(const std::string& pattern);

} // namespace trel
