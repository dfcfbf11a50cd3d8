/*
 * Gets a root password from the source the command line chose, makes a random one, or writes one
 * to a new file. The functions share no state, and each reports failure its own way: the reader
 * prints the reason and sets a flag, the generator throws, and the file writer returns false and
 * leaves the message to its caller.
 */
#include "treld/root_password.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <sys/random.h>
#include <system_error>
#include <unistd.h>

#include "platform/first_line.h"
#include "platform/hidden_prompt.h"
#include "treld/console.h"

namespace trel::treld {

std::optional<std::string> read_root_password(const command_line& cl, bool& failed)
{
    // No source named also gives no value, so this flag is what tells "not asked for" from "asked
    // for and failed".
    failed = false;
    std::optional<std::string> password;
    switch (cl.root_password) {
    case password_source::none:
        return std::nullopt;
    case password_source::terminal_or_input:
        if (::isatty(STDIN_FILENO)) {
            hidden_answer typed = hidden_prompt("New password:");
            if (typed.ended_by != 0) {
                // The terminal is as it was; the signal then ends the
                // program as it would have without the question.
                const int number = typed.ended_by;
                print_now(fmt::format("ERROR setting password: {} ended the question; the password was not set.\n",
                                      number == SIGINT    ? "^C"
                                      : number == SIGTERM ? "SIGTERM"
                                      : number == SIGHUP  ? "SIGHUP"
                                                          : "SIGQUIT"));
                std::signal(number, SIG_DFL);
                std::raise(number);
                // Reached when the raised signal did not end the process, for instance because it
                // is blocked. The status follows the shell's convention: SIGINT is 2, so 130.
                std::_Exit(128 + number);
            }
            password = std::move(typed.text);
            if (!password)
                print_now("ERROR setting password: nothing could be read.\n");
        } else {
            first_line_read read = first_line(STDIN_FILENO, password_line_limit);
            // A read flagged empty is reported here as unread; the file case leaves an empty
            // password to the check after the switch.
            if (read.line && !read.empty)
                password = std::move(read.line);
            else
                print_now(fmt::format("ERROR setting password: nothing could be read from standard input{}.\n",
                                      read.why.empty() ? std::string() : ": " + read.why));
        }
        break;
    case password_source::file: {
        first_line_read read = first_line_of_file(cl.root_password_file, password_line_limit);
        password = std::move(read.line);
        if (!password)
            print_now(fmt::format("ERROR setting password: cannot read '{}': {}.\n", cl.root_password_file, read.why));
        break;
    }
    }
    if (password && password->empty()) {
        print_now("ERROR setting password: the root password must not be empty.\n");
        password.reset();
    }
    failed = !password;
    return password;
}

std::string generate_password()
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned size = sizeof alphabet - 1; // 62
    std::string out;
    while (out.size() < 24) {
        unsigned char bytes[32];
        // May give fewer bytes than asked, so the loop below looks at the first n and the outer
        // loop asks again until there are 24 characters.
        ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("No random source for the root password");
        }
        // Bytes of 248 and above are dropped, so every character is equally likely.
        for (ssize_t i = 0; i < n && out.size() < 24; ++i)
            if (bytes[i] < 4 * size)
                out += alphabet[bytes[i] % size];
    }
    return out;
}

bool write_password_file(const std::string& path, const std::string& password)
{
    // O_EXCL makes this fail on an existing path, so the unlink below can remove only a file this
    // call made.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string text = password + "\n";
    // The umask can take bits away from the mode given to open; this sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // fsync and close stand left of the && so that they run after a failed write too, while ok
    // keeps the earlier failure.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

} // namespace trel::treld
