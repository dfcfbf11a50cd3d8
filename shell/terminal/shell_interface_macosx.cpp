#include "shell/terminal/shell_interface_macosx.h"

#include "shell/terminal/cursor_reply.h"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvane_admin {

namespace {

constexpr int fallback_width = 80;
constexpr int fallback_height = 24;
constexpr std::chrono::milliseconds reply_wait{200};

// The window size of a descriptor, or none when it is no terminal or the
// terminal reports zeros.
bool window_size(int fd, winsize& size)
{
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
}

} // namespace

shell_interface_macosx::shell_interface_macosx(std::ostream& out, int input_fd, int output_fd)
    : out(out), input_fd(input_fd), output_fd(output_fd)
{
}

void shell_interface_macosx::clr_endl() { out << "\033[0K"; }

void shell_interface_macosx::move_up() { out << "\033[1A"; }

void shell_interface_macosx::move_to_col(int column) { out << "\033[" << column << 'G'; }

std::pair<int, int> shell_interface_macosx::get_pos()
{
    out << "\033[6n";
    out.flush();
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + reply_wait;
    cursor_reply reply;
    while (!reply.finished()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{input_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        unsigned char byte = 0;
        const ssize_t n = ::read(input_fd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        reply.feed(byte);
    }
    return {reply.column(), reply.row()};
}

bool shell_interface_macosx::enter_nonecho_mode()
{
    termios settings{};
    if (::tcgetattr(input_fd, &settings) != 0)
        return false;
    saved_modes.push_back(settings);
    // Signal keys stay on: ^C still raises SIGINT and ^\ SIGQUIT.
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(input_fd, TCSADRAIN, &settings) == 0)
        return true;
    // Nothing was switched: keep the stack as it was, so that only a
    // successful enter is matched by a leave and nesting stays exact.
    ::tcsetattr(input_fd, TCSADRAIN, &saved_modes.back());
    saved_modes.pop_back();
    return false;
}

bool shell_interface_macosx::leave_nonecho_mode()
{
    if (saved_modes.empty())
        return false;
    const termios settings = saved_modes.back();
    saved_modes.pop_back();
    // A process that lost the terminal to another job (stopped, then told
    // to end from the outer shell) gave its settings back when it stopped:
    // the terminal is that job's now, and left as it is.
    if (const pid_t owner = ::tcgetpgrp(input_fd); owner > 0 && owner != ::getpgrp())
        return true;
    return ::tcsetattr(input_fd, TCSADRAIN, &settings) == 0;
}

int shell_interface_macosx::width()
{
    winsize size{};
    return window_size(output_fd, size) ? size.ws_col : fallback_width;
}

int shell_interface_macosx::height()
{
    winsize size{};
    return window_size(output_fd, size) ? size.ws_row : fallback_height;
}

} // namespace orvane_admin
