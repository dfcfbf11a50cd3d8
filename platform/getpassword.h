#pragma once
// Reads one secret line from the terminal on standard input without showing
// it: echo and line editing are off while it reads, each character may be
// answered with a mask character on standard output (0: no mask), and the
// terminal settings are restored afterwards on every path, exceptions
// included. Print the prompt before calling. The process's terminal and
// standard input are shared state: call from one thread, while no other
// thread reads standard input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trel {

// Stores at most `length` characters of the line in `buffer` (no terminating
// zero; the count is the length) and returns how many, or -1 when `buffer` is
// null, standard input is no terminal, or the terminal cannot be set or
// restored. Characters past `length` are read and dropped without echo. The
// `text` argument is not used.
std::int32_t getpassword(const char* text, char* buffer, std::int32_t length, char mask);

// The line read, or no value when standard input is no terminal or the
// terminal cannot be set or restored. A prompt given is printed once echo is
// off, so that nothing typed ahead of it shows.
std::optional<std::string> getpassword(char mask, std::string_view prompt = {});

} // namespace trel
