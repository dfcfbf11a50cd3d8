#include "platform/hidden_prompt.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace trel {
namespace {

// What the handlers share with the question being asked: flags, the
// terminal's settings as found and as the question holds them, and the
// pipe that wakes the waiting read. One question at a time per process.
struct asking {
    std::atomic<int> ended{0};
    std::atomic<bool> continued{false};
    std::atomic<bool> resized{false};
    std::atomic<bool> held{false};
    int fd = -1;
    int wake = -1;
    termios given{};
    termios quiet{};
};
asking now;

void poke() noexcept
{
    const char byte = 'w';
    [[maybe_unused]] const ssize_t n = ::write(now.wake, &byte, 1);
}

// Another job has the terminal (this process was continued in the
// background): its settings are not ours to change.
bool in_background(int fd) noexcept
{
    const pid_t owner = ::tcgetpgrp(fd);
    return owner > 0 && owner != ::getpgrp();
}

void install(int number, void (*handler)(int), bool restart, struct sigaction* before = nullptr) noexcept
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    ::sigaction(number, &action, before);
}

extern "C" void on_end(int number)
{
    const int saved = errno;
    int none = 0;
    now.ended.compare_exchange_strong(none, number);
    poke();
    errno = saved;
}

extern "C" void on_stop(int number)
{
    const int saved = errno;
    // The terminal goes back as it was found, for the outer shell; then the
    // stop the key asked for. SIGCONT takes it again.
    if (now.held.load() && !in_background(now.fd))
        ::tcsetattr(now.fd, TCSANOW, &now.given);
    install(number, SIG_DFL, true);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, number);
    ::raise(number);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    install(number, on_stop, true);
    errno = saved;
}

extern "C" void on_continue(int)
{
    const int saved = errno;
    // Continued in the background (`bg`, or told to end while stopped):
    // the terminal is another job's; `fg` continues the process again.
    if (!in_background(now.fd)) {
        if (now.held.load())
            ::tcsetattr(now.fd, TCSANOW, &now.quiet);
        now.continued.store(true);
        poke();
    }
    errno = saved;
}

extern "C" void on_resize(int)
{
    const int saved = errno;
    now.resized.store(true);
    poke();
    errno = saved;
}

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::size_t columns_of(int fd)
{
    winsize size{};
    return ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters of a text in UTF-8: a byte that continues one is not counted.
std::size_t characters(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return !continues_character(c);
    }));
}

// Holds the terminal and the handlers for the question, and gives both
// back however the question ends.
class held_terminal {
public:
    explicit held_terminal(int fd) : fd_(fd)
    {
        if (::tcgetattr(fd, &now.given) != 0)
            return;
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        read_end_ = pipe[0];
        now.wake = pipe[1];
        now.fd = fd;
        now.ended.store(0);
        now.continued.store(false);
        now.resized.store(false);
        now.quiet = now.given;
        // Signal keys stay on: ^C and ^Z still reach the handlers.
        now.quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        now.quiet.c_cc[VMIN] = 1;
        now.quiet.c_cc[VTIME] = 0;
        for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            install(number, on_end, false, &before_[slot(number)]);
        install(SIGTSTP, on_stop, true, &before_[slot(SIGTSTP)]);
        install(SIGCONT, on_continue, true, &before_[slot(SIGCONT)]);
        install(SIGWINCH, on_resize, true, &before_[slot(SIGWINCH)]);
        // Last words from the background (told to end while stopped) go
        // out where the terminal would stop a background writer.
        install(SIGTTOU, SIG_IGN, true, &before_[slot(SIGTTOU)]);
        handlers_ = true;
        if (::tcsetattr(fd, TCSADRAIN, &now.quiet) != 0)
            return;
        now.held.store(true);
        ok_ = true;
    }
    ~held_terminal()
    {
        if (now.held.exchange(false) && !in_background(fd_))
            ::tcsetattr(fd_, TCSADRAIN, &now.given);
        if (handlers_)
            for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGTTOU})
                ::sigaction(number, &before_[slot(number)], nullptr);
        if (read_end_ >= 0) {
            ::close(read_end_);
            ::close(now.wake);
            now.wake = -1;
        }
    }
    held_terminal(const held_terminal&) = delete;
    held_terminal& operator=(const held_terminal&) = delete;

    bool ok() const { return ok_; }
    int wake() const { return read_end_; }
    void drain() const
    {
        char bytes[64];
        while (::read(read_end_, bytes, sizeof bytes) > 0) {
        }
    }

private:
    static std::size_t slot(int number)
    {
        switch (number) {
        case SIGINT:
            return 0;
        case SIGTERM:
            return 1;
        case SIGHUP:
            return 2;
        case SIGQUIT:
            return 3;
        case SIGTSTP:
            return 4;
        case SIGCONT:
            return 5;
        case SIGWINCH:
            return 6;
        default:
            return 7;
        }
    }

    int fd_;
    int read_end_ = -1;
    bool handlers_ = false;
    bool ok_ = false;
    struct sigaction before_[8] {};
};

} // namespace

hidden_answer hidden_prompt(std::string_view question, char mask, int in, int out)
{
    hidden_answer result;
    if (!::isatty(in))
        return result;
    const char* type = std::getenv("TERM");
    const bool plain = type && std::string_view(type) == "dumb";
    held_terminal terminal(in);
    if (!terminal.ok())
        return result;

    std::string typed;
    typed.reserve(128); // fewer reallocations leave fewer stray copies of the secret
    // Columns the question and the masks take, and the width they were
    // shown at.
    const std::size_t asked = characters(question) + 1;
    std::size_t masks = 0;
    std::size_t width = columns_of(out);
    const auto show = [&] {
        std::string row(question);
        row += ' ';
        if (mask != 0)
            row.append(masks, mask);
        write_all(out, row);
    };
    const auto wipe = [&] { std::fill(typed.begin(), typed.end(), '\0'); };
    show();
    // Keys that send escape sequences (arrows, Home, Delete) are dropped:
    // 0 outside one, 1 after ESC, 2 inside a sequence.
    int escape = 0;
    for (;;) {
        if (const int number = now.ended.load()) {
            write_all(out, "\n");
            wipe();
            result.ended_by = number;
            return result;
        }
        if (now.continued.exchange(false)) {
            // Back from a stop: the screen holds what the outer shell wrote.
            now.resized.store(false);
            write_all(out, plain ? "\r" : "\r\033[0K");
            show();
            width = columns_of(out);
        } else if (now.resized.exchange(false)) {
            const std::size_t wide = columns_of(out);
            // Without cursor control a size means nothing; a question that
            // fits one row before and after is drawn again in place, a
            // longer one anew below what is shown.
            if (!plain && wide != width) {
                const std::size_t shown = asked + (mask != 0 ? masks : 0);
                write_all(out, shown < width && shown < wide ? "\r\033[0K" : "\r\n");
                show();
            }
            width = wide;
        }
        pollfd fds[2] = {{in, POLLIN, 0}, {terminal.wake(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            terminal.drain();
            continue;
        }
        if (fds[0].revents == 0)
            continue;
        char byte = 0;
        const ssize_t n = ::read(in, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break; // the input ended: no answer
        const auto code = static_cast<unsigned char>(byte);
        if (escape == 1) {
            escape = (byte == '[' || byte == 'O') ? 2 : 0;
            if (escape == 2)
                continue;
        } else if (escape == 2) {
            // Parameters until the final byte.
            if (code >= 0x40 && code <= 0x7E)
                escape = 0;
            continue;
        }
        if (byte == '\r' || byte == '\n') {
            write_all(out, "\n");
            result.text = std::move(typed);
            return result;
        }
        if (code == 0x1B) {
            escape = 1;
        } else if (code == 0x7F || code == 0x08) {
            // The whole last character goes, and its mask.
            bool removed = false;
            while (!typed.empty()) {
                const char last = typed.back();
                typed.back() = '\0';
                typed.pop_back();
                removed = true;
                if (!continues_character(last))
                    break;
            }
            if (removed && masks > 0) {
                --masks;
                if (mask != 0)
                    write_all(out, "\b \b");
            }
        } else if (code >= 0x20) {
            typed += byte;
            if (!continues_character(byte)) {
                ++masks;
                if (mask != 0)
                    write_all(out, std::string_view(&mask, 1));
            }
        }
        // Other control characters are no part of a secret.
    }
    write_all(out, "\n");
    wipe();
    return result;
}

} // namespace trel
