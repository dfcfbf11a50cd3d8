#pragma once
// The terminal pieces wired as the shell wires them, on the slave side of a
// pseudo-terminal in this process: the test types on the master side while
// the editor or a question runs on a thread of its own, and reads the screen.

#include "pty_harness.h"

#include "shell/terminal/command_history.h"
#include "shell/terminal/hidden_input.h"
#include "shell/terminal/key_input.h"
#include "shell/terminal/line_editor.h"
#include "shell/terminal/shell_flags.h"
#include "shell/terminal/shell_interface_macosx.h"
#include "shell/terminal/terminal_mode_guard.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace orvane_admin::testkit {

struct editor_on_pty {
    explicit editor_on_pty(unsigned short columns = 80, unsigned short rows = 24) : term(columns, rows)
    {
        if (::pipe2(wake, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        input.wake_fd(wake[0]);
    }
    ~editor_on_pty()
    {
        ::close(wake[0]);
        ::close(wake[1]);
    }

    // Runs `work` on a thread, types the keys, and waits for its result; a
    // call that does not return in time is ended through the wake-up pipe
    // and fails the test.
    template <class Work>
    auto run(Work work, const std::string& keys) -> decltype(work())
    {
        auto result = std::async(std::launch::async, work);
        term.send(keys);
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no result for the keys " << testing::PrintToString(keys);
            flags.done.store(true);
            poke();
        }
        return result.get();
    }

    getline_result type(const std::string& keys)
    {
        return run([this] { return editor.getline(); }, keys);
    }

    // Writes a byte to the wake-up pipe, as a signal handler does.
    void poke()
    {
        const char byte = 's';
        ASSERT_EQ(::write(wake[1], &byte, 1), 1);
    }
    // Takes the byte back, as the shell does when it reacts.
    void drain_wake()
    {
        char byte = 0;
        ASSERT_EQ(::read(wake[0], &byte, 1), 1);
    }

    // A new line after the prompt "p> ", with the prompt already off the screen record.
    void fresh_line()
    {
        editor.begin_line("p> ");
        out.flush();
        shown();
    }

    // What the terminal showed since the last call.
    std::string shown() { return term.drain(std::chrono::milliseconds(30)); }

    pty term;
    fd_ostream out{term.slave()};
    shell_flags flags;
    shell_interface_macosx terminal{out, term.slave(), term.slave()};
    terminal_mode_guard guard{terminal};
    trel::testkit::temp_dir dir;
    command_history history{dir / ".trel_history"};
    key_input input{out, flags, term.slave()};
    line_editor editor{input, history, [this] { return terminal.width(); }, [this] { return terminal.height(); }};
    hidden_input prompts{input};
    int wake[2] = {-1, -1};
};

} // namespace orvane_admin::testkit
