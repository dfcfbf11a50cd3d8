#pragma once
// The program's console messages. Once the process has detached as a
// daemon its standard output is /dev/null and nothing is printed.

#include <atomic>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

namespace trel::treld {

// Set once the process has detached; read by the stop thread too.
inline std::atomic<bool> started_as_daemon{false};

// Prints the text and flushes, so that the lines of the main thread and of
// the stop thread come out whole and in order, also into a pipe.
inline void print_now(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// A console message: printed unless the process is a daemon.
template <class... Args>
void say(fmt::format_string<Args...> format, Args&&... args)
{
    if (!started_as_daemon.load())
        print_now(fmt::format(format, std::forward<Args>(args)...));
}

} // namespace trel::treld
