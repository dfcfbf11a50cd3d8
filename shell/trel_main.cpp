#include "shell/trel_main.h"

#include <unistd.h>

#include <exception>
#include <iostream>

#include "shell/program_lines.h"
#include "shell/shell.h"
#include "trel/rfx.h"

namespace orvane_admin {

int trel_main(int argc, char** argv, const std::function<void(shell&)>& add_commands)
{
    try {
        const std::vector<std::string> lines = program_lines(argc, argv);
        hide_secret_arguments(argc, argv);
        trel::init();
        shell sh(std::cin, std::cout);
        if (add_commands)
            add_commands(sh);
        // A person at a terminal gets the line editor; scripts and pipes
        // get plain lines, no prompt and no history.
        if (::isatty(STDIN_FILENO))
            sh.attach_terminal();
        register_signals(sh);
        sh.run(lines);
        return sh.exit_status();
    } catch (const std::exception& failure) {
        std::cout << "ERROR: " << failure.what() << std::endl;
    } catch (...) {
        std::cout << "ERROR: unknown failure" << std::endl;
    }
    return 1;
}

} // namespace orvane_admin
