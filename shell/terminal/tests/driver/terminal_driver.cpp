// Stands in for the shell in the terminal tests: reads lines at a prompt
// with the line editor on its standard input and output, the history in
// ".trel_history" of its working directory, and reports each outcome in
// brackets. SIGTERM is handled as the shell handles it: the handler only sets
// the flags and writes a byte to a pipe, and the waiting editor wakes up.
//
// Lines: "quit" ends with status 0, "throw" throws out of the editing scope
// (status 3 from the catch in main), "password" asks a hidden question.
#include "shell/terminal/command_history.h"
#include "shell/terminal/hidden_input.h"
#include "shell/terminal/key_input.h"
#include "shell/terminal/line_editor.h"
#include "shell/terminal/shell_flags.h"
#include "shell/terminal/shell_interface_macosx.h"
#include "shell/terminal/terminal_mode_guard.h"
#include "shell/terminal/tests/ending_name.h"

#include <csignal>
#include <iostream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace orvane_admin;

shell_flags flags;
int wake_pipe[2] = {-1, -1};

extern "C" void on_term(int)
{
    flags.done.store(true);
    flags.interrupt_flag.store(true);
    const char byte = 't';
    ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
    (void)ignored;
}

int run()
{
    shell_interface_macosx terminal(std::cout);
    terminal_mode_guard guard(terminal);
    command_history history;
    history.load_history();
    key_input input(std::cout, flags, 0, wake_pipe[0]);
    line_editor editor(
        input, history, [&terminal] { return terminal.width(); }, [&terminal] { return terminal.height(); });
    hidden_input prompts(input);
    std::cout << "[ready]\n" << std::flush;
    for (;;) {
        if (flags.done.load()) {
            std::cout << "[terminated]\n" << std::flush;
            return 0;
        }
        editor.begin_line("drv> ");
        const getline_result r = editor.getline();
        if (r == getline_result::woken || r == getline_result::quit_seen) {
            std::cout << "\n[terminated]\n" << std::flush;
            return 0;
        }
        if (r == getline_result::input_ended) {
            std::cout << "[ended]\n" << std::flush;
            return 0;
        }
        const std::string line = editor.line();
        std::cout << "[line:" << line << "]\n" << std::flush;
        if (line == "quit")
            return 0;
        if (line == "throw")
            throw std::runtime_error("thrown while editing");
        if (line == "password") {
            const answer a = prompts.hidden("password:", true, false, "");
            std::cout << "[answer:" << ending_name(a.end) << ":" << a.text.size() << "]\n" << std::flush;
        }
    }
}

} // namespace

int main()
{
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 2;
    struct sigaction action {};
    action.sa_handler = on_term;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    try {
        return run();
    } catch (const std::exception& e) {
        std::cout << "[caught:" << e.what() << "]\n" << std::flush;
        return 3;
    }
}
