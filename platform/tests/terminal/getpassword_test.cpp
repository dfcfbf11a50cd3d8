// The password prompt driven through a pseudo-terminal: a forked child reads
// with the terminal's slave side as its standard input and output, while the
// test types on the master side and reads what the child showed. This
// program starts no threads, so the forked child may run ordinary code.
#include "platform/getpassword.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

enum class form { text, buffer, null_buffer };

struct prompt_case {
    const char* name;
    form call;
    int length;             // buffer form capacity
    char mask;
    std::string typed;      // sent to the terminal once it is quiet
    std::string result;     // the text, or the stored bytes
    int count;              // buffer form result
    std::string shown;      // what the terminal shows
    bool ends_early = false; // reads time out, so input ends without a line end
    bool throwing = false;   // standard input throws at its end
    bool keep_cr = false;    // the terminal passes carriage returns on unchanged
};

struct outcome {
    bool has_value = false;
    int count = 0;
    std::string text;
    bool threw = false;
};

std::string hex(const std::string& s) {
    std::string out;
    char b[3];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string unhex(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return out;
}

// Runs in the child: call the prompt, send the outcome over `report`.
[[noreturn]] void child_prompt(const prompt_case& c, int report) {
    outcome o;
    try {
        if (c.throwing)
            std::cin.exceptions(std::ios::eofbit | std::ios::failbit);
        if (c.call == form::text) {
            auto r = trel::getpassword(c.mask);
            o.has_value = r.has_value();
            if (r)
                o.text = *r;
        } else {
            char buffer[64];
            std::memset(buffer, '#', sizeof buffer);
            o.count = trel::getpassword("ignored", c.call == form::null_buffer ? nullptr : buffer,
                                        c.length, c.mask);
            if (o.count > 0)
                o.text.assign(buffer, o.count);
            // Nothing is written past the count.
            if (o.count >= 0 && o.count < 64 && buffer[o.count] != '#')
                o.text += "<overrun>";
        }
    } catch (const std::ios_base::failure&) {
        o.threw = true;
    }
    std::string msg = std::to_string(o.has_value) + " " + std::to_string(o.count) + " " +
                      std::to_string(o.threw) + " x" + hex(o.text);
    ssize_t ignored = ::write(report, msg.data(), msg.size());
    (void)ignored;
    ::_exit(0);
}

std::string read_available(int fd, std::chrono::milliseconds wait) {
    std::string data;
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        data.append(buf, n);
        wait = 100ms;
    }
    return data;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct run_result {
    outcome got;
    std::string shown;
    termios before{}, after{};
};

run_result run_on_terminal(const prompt_case& c) {
    run_result r;
    int master = -1, slave = -1;
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios setup{};
    ::tcgetattr(slave, &setup);
    if (c.ends_early) {
        // Reads give up after 1.5 s without input: the end of input.
        setup.c_cc[VMIN] = 0;
        setup.c_cc[VTIME] = 15;
    }
    if (c.keep_cr)
        setup.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    ::tcsetattr(slave, TCSANOW, &setup);
    ::tcgetattr(slave, &r.before);

    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    std::fflush(stdout);
    std::cout.flush();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::close(report[0]);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::close(slave);
        child_prompt(c, report[1]);
    }
    ::close(report[1]);

    if (c.call != form::null_buffer) {
        // Type only once echo and line editing are off, as a user would
        // after the prompt appeared.
        for (int i = 0; i < 5000; ++i) {
            termios now{};
            ::tcgetattr(slave, &now);
            if (!(now.c_lflag & ICANON))
                break;
            std::this_thread::sleep_for(1ms);
        }
        ssize_t ignored = ::write(master, c.typed.data(), c.typed.size());
        (void)ignored;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;

    std::string msg = read_available(report[0], 100ms);
    ::close(report[0]);
    std::istringstream fields(msg);
    std::string data;
    fields >> r.got.has_value >> r.got.count >> r.got.threw >> data;
    r.got.text = unhex(data.substr(1));
    r.shown = read_available(master, 200ms);
    ::tcgetattr(slave, &r.after);
    ::close(master);
    ::close(slave);
    return r;
}

TEST(GetPassword, ThroughAPseudoTerminal) {
    const prompt_case cases[] = {
        {"text form", form::text, 0, '*', "abc\n", "abc", 0, "***\r\n"},
        {"buffer form", form::buffer, 8, '*', "abc\n", "abc", 3, "***\r\n"},
        {"buffer too small", form::buffer, 2, '*', "abcd\n", "ab", 2, "**\r\n"},
        {"empty line", form::text, 0, '*', "\n", "", 0, "\r\n"},
        {"carriage return ends", form::text, 0, '#', "ab\rcd", "ab", 0, "##\r\n", false, false,
         true},
        {"backspace is a byte", form::text, 0, '*', "a\x7f" "b\n", "a\x7f" "b", 0, "***\r\n"},
        {"no mask", form::text, 0, 0, "secret\n", "secret", 0, "\r\n"},
        {"input ends early", form::text, 0, '*', "xy", "xy", 0, "**\r\n", true},
        {"buffer input ends early", form::buffer, 8, '*', "", "", 0, "\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_result r = run_on_terminal(c);
        if (c.call == form::text) {
            EXPECT_TRUE(r.got.has_value);
        } else {
            EXPECT_EQ(r.got.count, c.count);
        }
        EXPECT_EQ(r.got.text, c.result);
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_TRUE(same_settings(r.before, r.after));
        EXPECT_TRUE(r.after.c_lflag & ECHO);
        EXPECT_TRUE(r.after.c_lflag & ICANON);
    }
}

TEST(GetPassword, ExceptionWhileReadingRestoresTheTerminal) {
    prompt_case c{"throwing", form::text, 0, '*', "xy", "", 0, "**", true, true};
    run_result r = run_on_terminal(c);
    EXPECT_TRUE(r.got.threw);
    EXPECT_FALSE(r.got.has_value);
    EXPECT_EQ(r.shown, "**"); // no final line break: the read never finished
    EXPECT_TRUE(same_settings(r.before, r.after));
    EXPECT_TRUE(r.after.c_lflag & ECHO);
}

TEST(GetPassword, NullBufferFailsWithoutTouchingTheTerminal) {
    prompt_case c{"null buffer", form::null_buffer, 8, '*', "", "", -1, ""};
    run_result r = run_on_terminal(c);
    EXPECT_EQ(r.got.count, -1);
    EXPECT_EQ(r.shown, "");
    EXPECT_TRUE(same_settings(r.before, r.after));
}

TEST(GetPassword, StandardInputThatIsNoTerminalFails) {
    // Standard input a pipe holding a line, standard output a pipe too:
    // nothing is read and nothing is shown.
    for (form call : {form::text, form::buffer}) {
        int in[2], out[2], report[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::pipe(out), 0);
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::write(in[1], "abc\n", 4), 4);
        ::close(in[1]);
        std::fflush(stdout);
        std::cout.flush();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(report[0]);
            prompt_case c{"pipe", call, 8, '*', "", "", 0, ""};
            child_prompt(c, report[1]);
        }
        ::close(report[1]);
        ::close(out[1]);
        ::waitpid(pid, nullptr, 0);
        std::string msg = read_available(report[0], 100ms);
        std::string shown = read_available(out[0], 100ms);
        // The line is still there for whoever reads standard input next.
        std::string left = read_available(in[0], 100ms);
        for (int fd : {in[0], out[0], report[0]})
            ::close(fd);
        if (call == form::text)
            EXPECT_EQ(msg.substr(0, 1), "0") << msg; // no value
        else
            EXPECT_EQ(msg.substr(0, 5), "0 -1 ") << msg;
        EXPECT_EQ(shown, "");
        EXPECT_EQ(left, "abc\n");
    }
}

} // namespace
