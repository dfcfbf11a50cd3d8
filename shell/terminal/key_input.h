#pragma once
// Reads the keyboard one byte at a time from a descriptor (standard input by
// default), waiting with poll on it and on an optional wake-up descriptor: a
// signal handler writes a byte to a pipe, and the waiting read returns at
// once with `woken`, leaving that byte for the shell to take. Pending output
// is flushed before the read blocks, so what was echoed is on the screen
// while the user types; bytes already waiting are read without a flush, so a
// paste is taken in as fast as it comes.

#include "shell/terminal/shell_flags.h"

#include <ostream>

namespace orvane_admin {

class key_input {
public:
    enum class status {
        byte,        // a byte was read
        ended,       // the input ended (or failed): no more bytes will come
        interrupted, // the wait was cut short by a signal (no wake-up descriptor)
        woken,       // the wake-up descriptor is readable
        quitting,    // `done` was found set after the wait
    };
    struct result {
        status what;
        unsigned char byte = 0;
    };

    key_input(std::ostream& out, shell_flags& flags, int input_fd = 0, int wake_fd = -1);

    result read();

    // Takes the bytes waiting on the wake-up descriptor.
    void drain_wake();
    // Sets or removes (-1) the wake-up descriptor.
    void wake_fd(int fd) { wake_fd_ = fd; }
    int wake_fd() const { return wake_fd_; }
    int input_fd() const { return input_fd_; }
    std::ostream& out() { return out_; }
    shell_flags& flags() { return flags_; }

private:
    std::ostream& out_;
    shell_flags& flags_;
    int input_fd_;
    int wake_fd_;
};

} // namespace orvane_admin
