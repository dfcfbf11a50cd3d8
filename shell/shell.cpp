#include "shell/shell.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include "client/odb.h"
#include "shell/argv.h"
#include "shell/canceller.h"
#include "shell/checked_output.h"
#include "shell/editor_line_reader.h"
#include "shell/failure_text.h"
#include "shell/printable_name.h"
#include "shell/redirection.h"
#include "shell/terminal/terminal_mode_guard.h"

namespace orvane_admin {

namespace {

// What the prompt shows of the state's live connection.
std::optional<prompt::connection_facts> connection_of(const shell_state& state)
{
    if (!state.connected())
        return std::nullopt;
    const trel::odb& db = *state.db();
    return prompt::connection_facts{db.database_name().text(), db.user_id().text(), db.host(), db.port()};
}

// A line whose first character that is not blank is '#': a comment of a
// script, which runs nothing.
bool is_comment(const std::string& line, const std::locale& whitespace)
{
    const auto& classes = std::use_facet<std::ctype<char>>(whitespace);
    for (const char c : line)
        if (!classes.is(std::ctype_base::space, c))
            return c == '#';
    return false;
}

void poke(int fd) noexcept
{
    const char byte = 'w';
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
}

// Straight to the descriptor: safe in a signal handler and on any thread.
void write_fd(int fd, std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0 && errno != EINTR)
            return;
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void write_out(std::string_view text) noexcept { write_fd(STDOUT_FILENO, text); }

} // namespace

shell::shell(std::istream& input, std::ostream& output, std::ostream& errors)
    : input_(input), output_(output), errors_(errors), prompt_([this] { return connection_of(*state_); }),
      reader_(std::make_unique<plain_line_reader>(input, output, false, "")), state_(std::make_unique<shell_state>())
{
    // The write end never blocks a signal handler: a full pipe already
    // holds a wake-up.
    if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the wake-up pipe");
    settings_.read_from_config_file();
    init_commmands();
}

shell::~shell()
{
    forget_signals(*this);
    canceller_.reset();
    reader_.reset();
    terminal_.reset();
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
    if (no_input_ >= 0)
        ::close(no_input_);
}

void shell::attach_terminal()
{
    // A terminal that knows no cursor control (TERM=dumb) gets plain text:
    // the prompt, the echo of what is typed and backspaces, nothing else.
    const char* type = std::getenv("TERM");
    const bool dumb = type && std::string_view(type) == "dumb";
    if (!::isatty(STDOUT_FILENO)) {
        // Results go where standard output was sent, and nothing else: the
        // prompt, the echo and the questions go to the terminal typed at.
        auto tty = std::make_unique<std::ofstream>("/dev/tty", std::ios::out | std::ios::binary);
        if (!*tty)
            return;
        screen_ = std::move(tty);
        screen_fd_ = STDIN_FILENO;
    }
    terminal_ = std::make_unique<shell_terminal>(screen(), flags_, wake_pipe_[0], screen_fd_, dumb);
    reader_ = std::make_unique<editor_line_reader>(*this, *terminal_);
    warn_of_history();
}

void shell::start_canceller(std::chrono::milliseconds grace)
{
    if (canceller_)
        return;
    // The line goes straight to the descriptor: the shell's thread may be
    // writing through the stream at the same moment.
    canceller_ = std::make_unique<canceller>([](const std::string& text) { write_out(text); }, grace);
    canceller_->on_stuck([this] { end_without_command(); });
    // A script stops reading lines once a signal ends it: standard input is
    // then this.
    if (!terminal_ && no_input_ < 0)
        no_input_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

int shell::exit_status() const
{
    if (const int number = end_signal_.load())
        return 128 + number;
    return output_lost_ || (scripted_ && failed_) ? 1 : 0;
}

void shell::error_line(const std::string& text)
{
    failed_ = true;
    ++error_lines_;
    // Where the streams meet (a terminal, or one file for both), the line
    // comes after what the command printed and the screen showed before it.
    output_.flush();
    screen().flush();
    // A write cut short by a signal must not silence the report of it.
    errors_.clear();
    errors_ << "ERROR: " << text << '\n' << std::flush;
}

void shell::warning(const std::string& text)
{
    output_.flush();
    screen().flush();
    errors_.clear();
    errors_ << "WARNING: " << text << '\n' << std::flush;
}

void shell::warn_of_history()
{
    if (!terminal_)
        return;
    command_history& history = terminal_->history;
    if (const std::optional<std::string> why = history.take_problem())
        warning(fmt::format("the history file '{}' is not used ({}); the lines typed are kept for this session only.",
                            printable_name(history.path()), *why));
}

bool shell::check_output(std::ostream& out, const std::string& what)
{
    const std::optional<std::string> why = take_output_failure(out);
    if (!why)
        return false;
    output_lost_ = true;
    error_line("Output lost: cannot write to " + what + ": " + *why + ".");
    return true;
}

void shell::report(const std::exception& failure) { error_line(failure_text(failure)); }

std::vector<shell::candidate> shell::candidates(const std::string& line) const
{
    std::vector<candidate> found;
    for (const auto& command : commands_) {
        if (!command->available())
            continue;
        candidate c{command.get(), 0, 0};
        if (command->match(line, c.line_position, c.name_position))
            found.push_back(c);
    }
    return found;
}

bool shell::names_unavailable_command(const std::string& line) const
{
    for (const auto& command : commands_) {
        std::uint64_t line_position = 0;
        std::uint64_t name_position = 0;
        if (!command->available() && command->match(line, line_position, name_position))
            return true;
    }
    return false;
}

argv shell::cut(const candidate& chosen, const std::string& line) const
{
    const std::size_t at = static_cast<std::size_t>(std::max(chosen.line_position, chosen.name_position));
    argv args(locale_, at < line.size() ? line.substr(at) : std::string());
    args.command_text(line.substr(0, std::min(at, line.size())));
    return args;
}

void shell::run(const std::vector<std::string>& lines)
{
    // At a terminal, character mode without echo from the first line to the
    // last, given lines included (their commands may ask for a password);
    // the settings come back on every way out.
    std::optional<terminal_mode_guard> mode;
    // Given back while the shell is stopped, taken again when it goes on.
    struct held_terminal {
        bool held = false;
        ~held_terminal()
        {
            if (held)
                release_terminal();
        }
    } hold;
    if (terminal_) {
        termios given{};
        const bool known = ::tcgetattr(STDIN_FILENO, &given) == 0;
        mode.emplace(terminal_->interface);
        termios taken{};
        if (known && mode->entered() && ::tcgetattr(STDIN_FILENO, &taken) == 0) {
            hold_terminal(STDIN_FILENO, given, taken);
            hold.held = true;
        }
    }
    state_->interactive(false);
    if (lines.empty()) {
        interactive_loop();
    } else {
        // Every given line runs, whatever the lines before it did, until
        // the shell is told to end, a line asks to (exit, quit), or a
        // connect fails: the lines after it were meant for the database it
        // did not reach, never for the one connected before.
        bool last_result = true;
        // The login the program's arguments ask for, with further lines:
        // made when a line needs the server, so that lines that need none
        // (version, help, config) run without it.
        std::optional<std::string> login;
        std::size_t next = 0;
        if (lines.size() > 1 && connects(lines.front())) {
            login = lines.front();
            next = 1;
        }
        for (; next < lines.size() && !quitting(); ++next) {
            const std::string& line = lines[next];
            if (is_comment(line, locale_))
                continue;
            if (login) {
                const bool own_login = connects(line);
                if (own_login && bare(*login)) {
                    // `trel -- 'connect ...'`: no login was asked for
                    // before this one.
                    login.reset();
                } else if (own_login || (candidates(line).empty() && names_unavailable_command(line))) {
                    const std::string asked = std::move(*login);
                    login.reset();
                    if (!run_given(asked, last_result))
                        break;
                    if (quitting())
                        break;
                }
            }
            if (!run_given(line, last_result))
                break;
        }
        if (lines.size() == 1 && !quitting() && state_->connected() && last_result)
            interactive_loop();
    }
    // A second ^C, SIGTERM or SIGQUIT: the connection is closed here, never
    // under a running call.
    if (quitting() && state_->connected()) {
        try {
            state_->db()->close();
        } catch (const std::exception&) {
            // Ending all the same; the descriptor is released.
        }
    }
}

bool shell::connects(const std::string& line) const
{
    const std::vector<candidate> found = candidates(line);
    return found.size() == 1 && is_connect(*found.front().command);
}

bool shell::bare(const std::string& line) const
{
    const std::vector<candidate> found = candidates(line);
    return found.size() == 1 && cut(found.front(), line).tokens().empty();
}

bool shell::is_connect(const cmd& command) { return command.name() == command_order[2]; }

bool shell::login_missed(const cmd& command, const trel::odb* before)
{
    // A login that succeeds hands the shell a new connection.
    if (!is_connect(command) || (state_->db() != before && state_->connected()))
        return false;
    failed_ = true;
    return true;
}

bool shell::run_given(const std::string& line, bool& last_result)
{
    bool go_on = true;
    const std::vector<candidate> found = candidates(line);
    if (found.size() == 1) {
        const trel::odb* before = state_->db();
        std::optional<bool> result;
        try {
            const argv args = cut(found.front(), line);
            result = run_command(*found.front().command, input_, output_, input_, output_, args);
        } catch (const std::exception& failure) {
            report(failure);
        }
        last_result = result.value_or(false);
        // exit and quit end the given lines as they end typed ones.
        if (result == false || login_missed(*found.front().command, before))
            go_on = false;
    } else if (const std::string why = no_command_text(commands_, locale_, line); !why.empty()) {
        error_line(why);
    }
    check_output(output_, "standard output");
    interrupted(false);
    return go_on;
}

void shell::interactive_loop()
{
    if (reader_->terminal())
        scripted_ = false;
    // Output that goes to a file or a pipe is never paged.
    state_->interactive(reader_->terminal() && !screen_);
    std::string line;
    while (!quitting()) {
        interrupted(false);
        // Found lost outside a command (by Tab completion): the prompt
        // shows the shell unconnected.
        forget_lost_connection();
        if (reader_->getline(line) == line_reader::outcome::end_of_input || quitting())
            return;
        if (is_comment(line, locale_))
            continue;
        const std::vector<candidate> found = candidates(line);
        if (found.size() != 1) {
            if (const std::string why = no_command_text(commands_, locale_, line); !why.empty())
                error_line(why);
            continue;
        }
        const trel::odb* before = state_->db();
        const bool go_on = execute(found.front(), line);
        check_output(output_, "standard output");
        if (!go_on)
            return;
        // A script's lines after a failed connect were meant for the
        // database it did not reach: none of them runs. At a terminal the
        // connection the shell had stays, and the prompt names it.
        if (login_missed(*found.front().command, before) && !reader_->terminal())
            return;
    }
}

bool shell::execute(const candidate& chosen, const std::string& line)
{
    bool go_on = true;
    try {
        argv args = cut(chosen, line);
        // A FIFO at the other end of a redirection may never be opened, or
        // never written: ^C or the shell ending gives up the wait (a ^C
        // before the command runs is spent on it).
        redirection streams = process_redirection(
            args, input_, output_, chosen.command->private_output(),
            [this] { return pending_interrupts_.exchange(0) > 0 || interrupt_seen_.load() || quitting(); });
        go_on = run_command(*chosen.command, input_, output_, streams.first->strm(), streams.second->strm(), args)
                    .value_or(true);
        // The file is closed here: what its closing loses is said too.
        if (const std::optional<std::string> why = streams.second->finish()) {
            output_lost_ = true;
            error_line("Output lost: cannot write '" + streams.second->path() + "': " + *why + ".");
        }
    } catch (const exception_redirection& failure) {
        error_line(failure.what());
    } catch (const std::exception& failure) {
        report(failure);
    }
    interrupted(false);
    return go_on;
}

// While the command runs, ^C asks the server to interrupt the request it
// waits for (over a connection of its own, from the canceller's thread); a
// request still unanswered a grace time later, or once the shell is ending,
// has its connection shut down under the waiting call. The connection is
// otherwise only ever closed by this thread.
shell::server_wait::server_wait(shell& sh, std::optional<std::chrono::milliseconds> limit) : sh_(sh)
{
    sh_.interrupt_seen_.store(false);
    if (sh_.canceller_ && sh_.state_->connected()) {
        trel::odb* db = sh_.state_->db();
        sh_.canceller_->arm([db] { db->cancel_operation(); }, [db] { db->abort_operation(); }, limit);
    }
    sh_.command_running_.store(true);
    // Wake-ups from before belong to no one now: a question the command
    // asks waits for keys typed from here on.
    char bytes[64];
    while (::read(sh_.wake_pipe_[0], bytes, sizeof bytes) > 0) {
    }
    // A signal that came before the command began.
    if (sh_.quitting())
        sh_.interrupt_seen_.store(true);
}

shell::server_wait::~server_wait()
{
    sh_.if_cut({});
    sh_.holding_.store(false);
    sh_.command_running_.store(false);
    if (sh_.canceller_)
        sh_.canceller_->disarm();
}

void shell::guard_waits(trel::odb& db, std::optional<std::chrono::milliseconds> limit)
{
    if (!canceller_)
        return;
    trel::odb* target = &db;
    std::function<void()> cancel;
    if (!limit)
        cancel = [target] { target->cancel_operation(); };
    canceller_->arm(std::move(cancel), [target] { target->abort_operation(); }, limit);
    // A signal that came before the arming.
    if (interrupt_seen_.load() || quitting())
        canceller_->request();
}

void shell::hold_waits(const std::string& note)
{
    if (holding_.load())
        return;
    hold_note_ = note;
    held_interrupts_.store(0);
    holding_.store(true);
    // No cancel from here on; the abort only on the end of the shell.
    if (canceller_ && state_->connected()) {
        trel::odb* db = state_->db();
        canceller_->arm({}, [db] { db->abort_operation(); });
    }
}

void shell::if_cut(std::string what)
{
    std::lock_guard<std::mutex> guard(cut_lock_);
    cut_note_ = std::move(what);
}

void shell::end_without_command() noexcept
{
    std::string line;
    {
        std::lock_guard<std::mutex> guard(cut_lock_);
        line = "ERROR: " +
               (cut_note_.empty() ? std::string("The shell ended without waiting for the running command to end.")
                                  : cut_note_) +
               "\n";
    }
    write_fd(STDERR_FILENO, line);
    give_terminal_back();
    ::_exit(128 + end_signal_.load());
}

void shell::unguard_waits()
{
    if (canceller_)
        canceller_->disarm();
}

bool shell::waits_timed_out() const { return canceller_ && canceller_->timed_out(); }

std::optional<bool> shell::run_command(cmd& command, std::istream& in_shell, std::ostream& out_shell,
                                       std::istream& in, std::ostream& out, const argv& args)
{
    const std::uint64_t errors_before = error_lines_;
    const bool was_connected = state_->connected();
    std::optional<bool> result;
    {
        server_wait guard(*this);
        // Nothing runs on a line that asks for what the command does not do.
        if (const std::optional<std::string> why = command.misfit(args)) {
            error_line(*why);
            result = true;
        } else {
            try {
                result = command.run(in_shell, out_shell, in, out, args);
            } catch (const std::exception& failure) {
                report(failure);
            }
        }
    }
    finish_command(errors_before, was_connected, result.value_or(true));
    return result;
}

void shell::finish_command(std::uint64_t errors_before, bool was_connected, bool go_on)
{
    if (was_connected && go_on) {
        const std::string lost = forget_lost_connection();
        // Commands report the failure that told them; this is for one that
        // did not.
        if (!lost.empty() && error_lines_ == errors_before && !interrupt_seen_.load())
            error_line("The connection to " + lost + " was lost.");
    }
    if (!interrupt_seen_.exchange(false))
        return;
    // An interrupted answer is never data: the line failed, and says so
    // when the command did not.
    failed_ = true;
    if (error_lines_ == errors_before)
        error_line("Interrupted.");
}

std::string shell::forget_lost_connection()
{
    trel::odb* db = state_->db();
    if (!db || db->is_connected())
        return {};
    const std::string where = db->host() + ":" + std::to_string(db->port());
    state_->db(nullptr);
    return where;
}

void shell::end_signal(int number) noexcept
{
    int none = 0;
    end_signal_.compare_exchange_strong(none, number);
    flags_.done.store(true);
    flags_.interrupt_flag.store(true);
    // No further line of the script is read, including lines a pipe still
    // holds for the reader.
    if (no_input_ >= 0)
        ::dup2(no_input_, STDIN_FILENO);
}

void shell::signal_interrupt() noexcept
{
    const int saved = errno;
    flags_.interrupt_flag.store(true);
    if (command_running_.load() && holding_.load()) {
        interrupt_seen_.store(true);
        if (held_interrupts_.fetch_add(1) == 0) {
            // The command carries on, and says so.
            write_out(hold_note_);
        } else {
            // The second ends the shell, without waiting for the command.
            write_out("SIGINT again: closing down without waiting.\n");
            if (canceller_)
                canceller_->request_end();
            end_signal(SIGINT);
        }
    } else if (command_running_.load()) {
        // The running command is cancelled, and a question it asks ends.
        interrupt_seen_.store(true);
        if (canceller_)
            canceller_->request();
    } else {
        pending_interrupts_.fetch_add(1);
    }
    poke(wake_pipe_[1]);
    errno = saved;
}

void shell::signal_end(int number, std::string_view message) noexcept
{
    const int saved = errno;
    // At the prompt the cursor stands after the typed text.
    if (editor_waiting_.load())
        write_fd(screen_fd_, "\n");
    write_out(message);
    if (command_running_.load()) {
        interrupt_seen_.store(true);
        // The request is interrupted; a command still waiting when the grace
        // time is over has its connection closed under it.
        if (canceller_)
            canceller_->request_end();
    }
    end_signal(number);
    poke(wake_pipe_[1]);
    errno = saved;
}

void shell::signal_continue() noexcept
{
    const int saved = errno;
    flags_.redraw.store(true);
    poke(wake_pipe_[1]);
    errno = saved;
}

void shell::signal_resize() noexcept
{
    const int saved = errno;
    flags_.resized.store(true);
    poke(wake_pipe_[1]);
    errno = saved;
}

void shell::interrupt()
{
    flags_.interrupt_flag.store(true);
    if (!terminal_)
        return;
    shell_terminal& t = *terminal_;
    // What is written now goes below the line and what was listed under it;
    // a line taller than the window is thrown away, not written out.
    if (!t.dumb)
        t.editor.leave_line(false);
    const bool empty = t.dumb ? t.plain.line().empty() : t.editor.line().empty();
    int count = flags_.interrupt_count;
    if (empty) {
        if (count != 0) {
            flags_.interrupt_count = ++count;
        } else {
            screen() << '\n' << std::flush;
            screen() << "(To exit, press ^C again or type exit)" << std::flush;
            flags_.interrupt_count = count = 1;
        }
    }
    if (count == 2) {
        screen() << '\n' << std::flush;
        flags_.done.store(true);
        return;
    }
    if (t.dumb)
        t.plain.clear_line();
    else
        t.editor.clear_line();
    screen() << '\n' << std::flush;
}

answer shell::hidden(const std::string& question, bool hide, bool erase, const std::string& accept)
{
    if (!terminal_)
        return plain_answer();
    // An end signal's message then goes on a row of its own.
    editor_waiting_.store(true);
    answer result = terminal_->prompts.hidden(question, hide, erase, accept);
    editor_waiting_.store(false);
    return result;
}

answer shell::get_answer(const std::string& question, bool erase, const std::string& accept)
{
    return hidden(question, false, erase, accept);
}

answer shell::plain_answer()
{
    answer result;
    // A command interrupted before or while it asks gets no answer: a line
    // read after ^C is never taken for one.
    if (command_interrupted() || quitting()) {
        result.end = answer::ending::interrupted;
        return result;
    }
    std::string line;
    if (!std::getline(input_, line)) {
        interrupted(true);
        result.end = answer::ending::input_ended;
    } else {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (command_interrupted() || quitting()) {
            result.end = answer::ending::interrupted;
        } else {
            result.text.assign(std::string_view(line));
            result.end = answer::ending::entered;
        }
    }
    // The caller's copy is the only one left.
    std::fill(line.begin(), line.end(), '\0');
    return result;
}

std::optional<completion> shell::complete_line(const std::string& line, std::size_t tab_count)
{
    const int tabs = static_cast<int>(std::min<std::size_t>(tab_count, 1u << 20));
    if (line.empty()) {
        std::vector<std::string> names;
        for (const auto& command : commands_)
            if (command->available())
                names.push_back(command->name());
        return completion{empty_string, names};
    }
    const std::vector<candidate> found = candidates(line);
    if (found.empty())
        return std::nullopt;
    if (found.size() == 1) {
        completion path = complete_path_cmdline(line);
        if (!path.first.empty() || !path.second.empty())
            return path;
        return found.front().command->complete(line, tabs);
    }
    std::vector<std::string> texts;
    std::vector<std::string> names;
    for (const candidate& c : found) {
        texts.push_back(c.command->complete(line, tabs).first);
        names.push_back(c.command->name());
    }
    return completion{common_begin(texts.begin(), texts.end(), [](const std::string& s) { return s; }), names};
}

} // namespace orvane_admin
