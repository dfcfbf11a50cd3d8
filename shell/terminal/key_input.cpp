#include "shell/terminal/key_input.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace orvane_admin {

key_input::key_input(std::ostream& out, shell_flags& flags, int input_fd, int wake_fd)
    : out_(out), flags_(flags), input_fd_(input_fd), wake_fd_(wake_fd)
{
}

void key_input::drain_wake()
{
    if (wake_fd_ < 0)
        return;
    // The wake-up pipe does not block: an empty one ends the loop.
    char bytes[64];
    while (::read(wake_fd_, bytes, sizeof bytes) > 0) {
    }
}

key_input::result key_input::read()
{
    int timeout = 0;
    for (;;) {
        pollfd fds[2] = {{input_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        const nfds_t count = wake_fd_ >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno != EINTR)
                return {status::ended};
            if (flags_.done.load())
                return {status::quitting};
            // With a wake-up descriptor the handler's byte says what
            // happened; without one the cut-short wait is all there is.
            if (wake_fd_ < 0)
                return {status::interrupted};
            continue;
        }
        if (ready == 0) {
            // Nothing waiting: show what was written, then block.
            out_.flush();
            timeout = -1;
            continue;
        }
        if (flags_.done.load())
            return {status::quitting};
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0)
            return {status::woken};
        if (fds[0].revents == 0)
            continue;
        unsigned char byte = 0;
        const ssize_t n = ::read(input_fd_, &byte, 1);
        if (n == 1) {
            if (flags_.done.load())
                return {status::quitting};
            return {status::byte, byte};
        }
        if (n < 0 && errno == EAGAIN)
            continue;
        if (n < 0 && errno == EINTR) {
            if (flags_.done.load())
                return {status::quitting};
            if (wake_fd_ < 0)
                return {status::interrupted};
            continue;
        }
        return {status::ended};
    }
}

} // namespace orvane_admin
