#pragma once
// A pseudo-terminal for tests: the code under test works on the slave side,
// either in this process (on a thread, with the slave descriptor) or as a
// program started on it with its own environment and working directory; the
// test types on the master side and reads what the terminal shows, always
// with a deadline. No outside terminal program is involved.

#include <chrono>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

namespace orvane_admin::testkit {

// An output stream that writes straight to a descriptor (it buffers until
// flushed, like std::cout on a terminal).
class fd_ostream : public std::ostream {
public:
    explicit fd_ostream(int fd);
    ~fd_ostream() override;

private:
    class buffer : public std::streambuf {
    public:
        explicit buffer(int fd);
        ~buffer() override;

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        bool flush_out();
        int fd_;
        char data_[512];
    };
    buffer buffer_;
};

class pty {
public:
    explicit pty(unsigned short columns = 80, unsigned short rows = 24);
    // Kills and reaps a program still running, closes both sides.
    ~pty();
    pty(const pty&) = delete;
    pty& operator=(const pty&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }

    // Starts a program (args[0] is its path) in a session of its own with
    // the slave as its controlling terminal and standard input, output and
    // error; `env` entries are "NAME=value".
    void spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd);
    pid_t pid() const { return pid_; }

    // Types bytes on the keyboard.
    void send(std::string_view bytes);

    // Reads what the terminal shows until the text appears after the part
    // already matched, or the time is up; a match moves past the text.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::minutes(1));
    // Reads until the terminal has been quiet for `quiet`; returns what was
    // read since the last call of take() or drain() and moves past it.
    std::string drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(150));
    // What was read since the last take() or drain(), without reading more.
    std::string take();
    // Everything the terminal showed so far.
    const std::string& screen() const { return screen_; }

    // The terminal's settings as the program sees them.
    termios settings() const;
    // Waits until the settings satisfy a condition (true) or the time is up.
    bool wait_settings(bool (*condition)(const termios&), std::chrono::milliseconds limit = std::chrono::minutes(1));
    void resize(unsigned short columns, unsigned short rows);

    // Sends a signal to the program.
    void signal(int number);
    // The program's exit status, 128 + signal when a signal ended it, -1 when
    // it did not end in time.
    int wait_exit(std::chrono::milliseconds limit = std::chrono::minutes(1));

private:
    bool read_some(std::chrono::milliseconds limit);

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
    std::size_t matched_ = 0;
    std::size_t taken_ = 0;
};

// Whether two settings records agree in every flag and control character.
bool same_settings(const termios& a, const termios& b);
// Character mode without echo, as the shell sets it; and the ordinary mode.
bool in_character_mode(const termios& t);
bool in_line_mode(const termios& t);

} // namespace orvane_admin::testkit
