#pragma once
// The flags the terminal input shares with the shell's reactions to signals.
// `done` and `interrupt_flag` may be set from a signal handler at any
// moment; `interrupt_count` is changed only on the shell's own thread.

#include <atomic>

namespace orvane_admin {

struct shell_flags {
    // The shell is quitting: input returns at once and the loop ends.
    std::atomic<bool> done{false};
    // Set by an interrupt (^C) or at the end of input; long outputs stop.
    std::atomic<bool> interrupt_flag{false};
    // The terminal was taken back (SIGCONT): what is being typed is shown
    // anew. Set with a wake-up.
    std::atomic<bool> redraw{false};
    // The window changed its size (SIGWINCH): what is shown is fitted to
    // it. Set with a wake-up.
    std::atomic<bool> resized{false};
    // Interrupts on an empty line since the last key read.
    int interrupt_count = 0;
};

} // namespace orvane_admin
