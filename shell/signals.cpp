// The shell's signal handlers. They only set flags and write to pipes (see
// shell::signal_interrupt and shell::signal_end); what a signal means is
// done on the shell's thread at the prompt, or by the canceller while a
// command runs. A stop (^Z) gives the terminal back as the shell found it
// and SIGCONT takes it again: tcsetattr may be called in a handler. ^C
// restarts the call it interrupted: the prompt is woken
// through its pipe, and output written at that moment is not lost. SIGTERM
// and SIGQUIT cut a waiting read short, so that a shell reading plain lines
// from a pipe ends at once too.
#include <atomic>
#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>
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
    static const std::string hangup = "SIGHUP (" + std::to_string(SIGHUP) + ") closing down.\n";
    return number == SIGTERM ? term : number == SIGQUIT ? quit : hangup;
}

void install(int number, void (*handler)(int), bool restart);

extern "C" void sig_int(int)
{
    if (shell* sh = _shell.load())
        sh->signal_interrupt();
}

extern "C" void sig_term(int number)
{
    // An ending shell may have to say so from the background (a stopped
    // job told to end): its last words go out even where the terminal
    // stops background writers.
    install(SIGTTOU, SIG_IGN, false);
    if (shell* sh = _shell.load())
        sh->signal_end(number, end_message(number));
}

extern "C" void sig_quit(int number)
{
    install(SIGTTOU, SIG_IGN, false);
    if (shell* sh = _shell.load())
        sh->signal_end(number, end_message(number));
}

// The terminal the shell holds in its own mode, for the stop and continue
// handlers; written only while those cannot run on it (see hold_terminal).
struct held_terminal {
    std::atomic<bool> held{false};
    int fd = -1;
    termios given{};
    termios taken{};
};
held_terminal _terminal;

extern "C" void sig_tstp(int number)
{
    const int saved = errno;
    // The terminal goes back as the shell found it, for the outer shell
    // and the programs run meanwhile; then the stop the key asked for.
    if (_terminal.held.load())
        ::tcsetattr(_terminal.fd, TCSANOW, &_terminal.given);
    install(number, SIG_DFL, true);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, number);
    ::raise(number);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    // Continued: SIGCONT has taken the terminal again.
    install(number, sig_tstp, true);
    errno = saved;
}

// Whether another process group has the terminal (this one's controlling
// terminal): its settings are then not ours to change (from the
// background, tcsetattr stops the process with SIGTTOU, and would change
// the settings under the job that has it).
bool in_background(int fd)
{
    const pid_t owner = ::tcgetpgrp(fd);
    return owner > 0 && owner != ::getpgrp();
}

extern "C" void sig_cont(int)
{
    const int saved = errno;
    // Continued in the background (`bg`, or `kill %1`, which continues a
    // stopped job so that it can end): the terminal is not ours to take;
    // `fg` continues the shell again, in the foreground.
    if (_terminal.held.load() && in_background(_terminal.fd)) {
        errno = saved;
        return;
    }
    if (_terminal.held.load())
        ::tcsetattr(_terminal.fd, TCSANOW, &_terminal.taken);
    if (shell* sh = _shell.load())
        sh->signal_continue();
    errno = saved;
}

extern "C" void sig_winch(int)
{
    if (shell* sh = _shell.load())
        sh->signal_resize();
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
    sh.start_canceller();
    _shell.store(&sh);
    install(SIGINT, sig_int, true);
    install(SIGTERM, sig_term, false);
    install(SIGQUIT, sig_quit, false);
    // The terminal hung up, or the shell was told to end so: it ends as on
    // SIGTERM, and gives the terminal back on the way out.
    install(SIGHUP, sig_term, false);
    // A stop gives the terminal back and a continue takes it again; a
    // window that changes its size has the line drawn anew. No read is cut
    // short by them.
    install(SIGTSTP, sig_tstp, true);
    install(SIGCONT, sig_cont, true);
    install(SIGWINCH, sig_winch, true);
    // A backup beyond the file-size limit fails its write and says so,
    // instead of the shell being killed with the temporary file left behind.
    install(SIGXFSZ, SIG_IGN, false);
    // At a terminal, a reader of standard output that leaves (`trel | head`)
    // must not end the shell under the user's hands: the write fails and
    // says so. A script keeps the usual end of a pipeline's writer.
    if (sh.at_terminal())
        install(SIGPIPE, SIG_IGN, false);
}

void forget_signals(shell& sh)
{
    shell* expected = &sh;
    if (!_shell.compare_exchange_strong(expected, nullptr))
        return;
    install(SIGINT, SIG_DFL, false);
    install(SIGTERM, SIG_DFL, false);
    install(SIGQUIT, SIG_DFL, false);
    install(SIGHUP, SIG_DFL, false);
    install(SIGTSTP, SIG_DFL, false);
    install(SIGCONT, SIG_DFL, false);
    install(SIGWINCH, SIG_DFL, false);
    install(SIGXFSZ, SIG_DFL, false);
    install(SIGPIPE, SIG_DFL, false);
    install(SIGTTOU, SIG_DFL, false);
}

void hold_terminal(int fd, const termios& given, const termios& taken)
{
    // Not held while the settings change: a handler never reads half of
    // them.
    _terminal.held.store(false);
    _terminal.fd = fd;
    _terminal.given = given;
    _terminal.taken = taken;
    _terminal.held.store(true);
}

void release_terminal() { _terminal.held.store(false); }

void give_terminal_back() noexcept
{
    if (_terminal.held.exchange(false) && !in_background(_terminal.fd))
        ::tcsetattr(_terminal.fd, TCSANOW, &_terminal.given);
}

} // namespace orvane_admin
