#include "shell/trel_main.h"

#include <exception>
#include <iostream>
#include <unistd.h>

#include "shell/checked_output.h"
#include "shell/program_lines.h"
#include "shell/shell.h"
#include "trel/rfx.h"

namespace orvane_admin {

namespace {

// Standard output through a buffer that keeps what failed, for the run:
// nothing the shell writes there is lost without an ERROR line.
class checked_standard_output {
public:
    checked_standard_output() : buffer_(STDOUT_FILENO, ::isatty(STDOUT_FILENO) != 0), before_(std::cout.rdbuf())
    {
        std::cout.rdbuf(&buffer_);
    }
    ~checked_standard_output()
    {
        std::cout.flush();
        std::cout.rdbuf(before_);
    }
    checked_standard_output(const checked_standard_output&) = delete;
    checked_standard_output& operator=(const checked_standard_output&) = delete;

private:
    fd_output_buffer buffer_;
    std::streambuf* before_;
};

} // namespace

int trel_main(int argc, char** argv, const std::function<void(shell&)>& add_commands)
{
    hold_standard_descriptors();
    checked_standard_output checked;
    try {
        const std::vector<std::string> lines = program_lines(argc, argv);
        hide_secret_arguments(argc, argv);
        trel::init();
        shell sh(std::cin, std::cout, std::cerr);
        if (add_commands)
            add_commands(sh);
        // A person at a terminal gets the line editor; scripts and pipes
        // get plain lines, no prompt and no history.
        if (::isatty(STDIN_FILENO))
            sh.attach_terminal();
        register_signals(sh);
        sh.run(lines);
        // What the shell wrote after the last command (the row ended at
        // the end of input) is judged too.
        sh.check_output(std::cout, "standard output");
        return sh.exit_status();
    } catch (const std::exception& failure) {
        std::cout.flush();
        std::cerr << "ERROR: " << failure.what() << std::endl;
    } catch (...) {
        std::cout.flush();
        std::cerr << "ERROR: unknown failure" << std::endl;
    }
    return 1;
}

} // namespace orvane_admin
