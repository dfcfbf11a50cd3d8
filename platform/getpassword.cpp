#include "platform/getpassword.h"

#include <algorithm>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace trel {
namespace {

// Switches echo and line editing off on standard input's terminal and puts
// the saved settings back when restored or destroyed, so that no return path
// and no exception leaves the terminal without echo.
class quiet_terminal {
public:
    quiet_terminal() = default;
    quiet_terminal(const quiet_terminal&) = delete;
    quiet_terminal& operator=(const quiet_terminal&) = delete;
    ~quiet_terminal() { restore(); }

    bool engage()
    {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0)
            return false;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        engaged_ = true; // a failed set may still have changed something
        return ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }

    bool restore()
    {
        if (!engaged_)
            return true;
        engaged_ = false;
        return ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_) == 0;
    }

private:
    termios saved_{};
    bool engaged_ = false;
};

// Reads up to the end of the line or of the input; `take` gets every byte of
// the line but the terminating newline or carriage return.
template <typename Take>
void read_line(Take take)
{
    for (;;) {
        int c = std::cin.get();
        if (c == std::char_traits<char>::eof() || c == '\n' || c == '\r')
            break;
        take(static_cast<char>(c));
    }
}

void echo(char mask)
{
    if (mask != 0) {
        std::cout.put(mask);
        std::cout.flush();
    }
}

void end_line()
{
    std::cout.put('\n');
    std::cout.flush();
}

} // namespace

std::int32_t getpassword(const char* /*text*/, char* buffer, std::int32_t length, char mask)
{
    if (!buffer)
        return -1;
    quiet_terminal terminal;
    if (!terminal.engage())
        return -1;
    std::int32_t stored = 0;
    read_line([&](char c) {
        if (stored < length) {
            buffer[stored++] = c;
            echo(mask);
        }
    });
    end_line();
    if (!terminal.restore())
        return -1;
    return stored;
}

std::optional<std::string> getpassword(char mask, std::string_view prompt)
{
    quiet_terminal terminal;
    if (!terminal.engage())
        return std::nullopt;
    if (!prompt.empty()) {
        std::cout << prompt;
        std::cout.flush();
    }
    std::string line;
    line.reserve(128); // fewer reallocations leave fewer stray copies of the secret
    read_line([&](char c) {
        line.push_back(c);
        echo(mask);
    });
    end_line();
    if (!terminal.restore()) {
        std::fill(line.begin(), line.end(), '\0');
        return std::nullopt;
    }
    return line;
}

} // namespace trel
