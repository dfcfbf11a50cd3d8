// The shell's signal handlers. They only set flags and write to pipes (see
// shell::signal_interrupt and shell::signal_end); what a signal means is
// done on the shell's thread at the prompt, or by the canceller while a
// command runs. ^C restarts the call it interrupted: the prompt is woken
// through its pipe, and output written at that moment is not lost. SIGTERM
// and SIGQUIT cut a waiting read short, so that a shell reading plain lines
// from a pipe ends at once too.
#include <atomic>
#include <csignal>
#include <string>

#include "shell/shell.h"

namespace orvane_admin {

namespace {

std::atomic<shell*> _shell{nullptr};

// Made before the handlers are installed: a handler cannot format.
const std::string& end_message(int number)
{
    static const std::string term = "SIGTERM (" + std::to_string(SIGTERM) + ") closing down.\n";
    static const std::string quit = "SIGQUIT (" + std::to_string(SIGQUIT) + ") closing down.\n";
    return number == SIGTERM ? term : quit;
}

extern "C" void sig_int(int)
{
    if (shell* sh = _shell.load())
        sh->signal_interrupt();
}

extern "C" void sig_term(int number)
{
    if (shell* sh = _shell.load())
        sh->signal_end(number, end_message(number));
}

extern "C" void sig_quit(int number)
{
    if (shell* sh = _shell.load())
        sh->signal_end(number, end_message(number));
}

void install(int number, void (*handler)(int), bool restart)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    ::sigaction(number, &action, nullptr);
}

} // namespace

void register_signals(shell& sh)
{
    end_message(SIGTERM);
    end_message(SIGQUIT);
    sh.start_canceller();
    _shell.store(&sh);
    install(SIGINT, sig_int, true);
    install(SIGTERM, sig_term, false);
    install(SIGQUIT, sig_quit, false);
    // A backup beyond the file-size limit fails its write and says so,
    // instead of the shell being killed with the temporary file left behind.
    install(SIGXFSZ, SIG_IGN, false);
}

void forget_signals(shell& sh)
{
    shell* expected = &sh;
    if (!_shell.compare_exchange_strong(expected, nullptr))
        return;
    install(SIGINT, SIG_DFL, false);
    install(SIGTERM, SIG_DFL, false);
    install(SIGQUIT, SIG_DFL, false);
    install(SIGXFSZ, SIG_DFL, false);
}

} // namespace orvane_admin
