#include "shell/editor_line_reader.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <ostream>
#include <type_traits>
#include <unistd.h>

#include <fmt/format.h>

#include "shell/completion/completion_listing.h"
#include "shell/failure_text.h"
#include "shell/shell.h"

namespace orvane_admin {

shell_terminal::shell_terminal(std::ostream& out, shell_flags& flags, int wake_fd, int size_fd, bool plain_text)
    : dumb(plain_text), interface(out, 0, size_fd), keys(out, flags, 0, wake_fd),
      editor(
          keys, history, [this] { return interface.width(); }, [this] { return interface.height(); }),
      plain(keys, history), prompts(keys)
{
    prompts.columns([this] { return interface.width(); });
    prompts.plain(dumb);
    history.load_history();
}

editor_line_reader::editor_line_reader(shell& sh, shell_terminal& terminal) : shell_(sh), terminal_(terminal)
{
    terminal_.editor.set_completer(
        [this](const std::string& line, std::size_t, std::size_t tab_count) { return on_tab(line, tab_count); },
        [this](const std::vector<std::string>& texts) { list(texts); });
}

line_reader::outcome editor_line_reader::getline(std::string& line)
{
    return terminal_.dumb ? edit(terminal_.plain, line) : edit(terminal_.editor, line);
}

template <class Editor>
line_reader::outcome editor_line_reader::edit(Editor& editor, std::string& line)
{
    constexpr bool cursor_control = std::is_same_v<Editor, line_editor>;
    std::ostream& out = shell_.screen();
    for (;;) {
        react_to_signals();
        if (shell_.quitting())
            return outcome::end_of_input;
        // The fresh prompt shows everything anew.
        shell_.flags().redraw.store(false);
        shell_.flags().resized.store(false);
        editor.begin_line(shell_.prompt_.str());
        for (bool fresh = false; !fresh;) {
            shell_.editor_waiting_.store(true);
            const getline_result result = editor.getline();
            shell_.editor_waiting_.store(false);
            if (shell_.quitting())
                return outcome::end_of_input;
            switch (result) {
            case getline_result::line_ready:
                line = editor.line();
                // The line could not be kept in the file: said once.
                shell_.warn_of_history();
                return outcome::line_ready;
            case getline_result::input_ended:
                if constexpr (cursor_control)
                    editor.leave_line();
                out << '\n' << std::flush;
                return outcome::end_of_input;
            case getline_result::quit_seen:
                return outcome::end_of_input;
            case getline_result::woken:
                // A ^C at the prompt throws the line away: a fresh prompt.
                fresh = react_to_signals();
                if (fresh || shell_.quitting())
                    break;
                if (shell_.flags().redraw.exchange(false)) {
                    // Back from a stop: the screen holds what the outer
                    // shell wrote; the line goes on a row of its own.
                    shell_.flags().resized.store(false);
                    if constexpr (cursor_control)
                        out << "\r\033[0K";
                    editor.redisplay();
                    out << std::flush;
                } else if (shell_.flags().resized.exchange(false)) {
                    // Without cursor control a size means nothing.
                    if constexpr (cursor_control) {
                        editor.follow_window();
                        out << std::flush;
                    }
                }
                break;
            case getline_result::completion_requested:
                break;
            }
        }
    }
}

bool editor_line_reader::react_to_signals()
{
    char bytes[64];
    while (::read(shell_.wake_fd(), bytes, sizeof bytes) > 0) {
    }
    const int waiting = shell_.pending_interrupts_.exchange(0);
    for (int i = 0; i < waiting && !shell_.quitting(); ++i)
        shell_.interrupt();
    return waiting > 0;
}

completion editor_line_reader::on_tab(const std::string& line, std::size_t tab_count)
{
    listing_wanted_ = false;
    const bool was_connected = shell_.state().connected();
    std::optional<completion> found;
    std::optional<std::string> failed;
    try {
        // ^C, SIGTERM, SIGQUIT and the time limit end a completer's wait
        // for the server.
        shell::server_wait waiting(shell_, shell::completion_limit);
        found = shell_.complete_line(line, tab_count);
    } catch (const std::exception& failure) {
        failed = failure_text(failure);
    }
    shell_.interrupt_seen_.store(false);
    // A connection found lost shows in the prompt at once.
    const std::string lost = was_connected ? shell_.forget_lost_connection() : std::string();
    if (!failed && lost.empty()) {
        listing_wanted_ = found.has_value();
        return found ? *found : completion{};
    }
    // Like a failing line: the ERROR line, then the prompt and the line again.
    line_editor& editor = terminal_.editor;
    editor.leave_line();
    shell_.screen() << '\n' << std::flush;
    if (shell_.waits_timed_out() && !lost.empty())
        shell_.error_line(fmt::format("The server at {} did not answer within {} seconds; the connection was closed.",
                                      lost, shell::completion_limit.count()));
    else
        shell_.error_line(failed ? *failed : "The connection to " + lost + " was lost.");
    editor.change_prompt(shell_.prompt_.str());
    editor.redisplay();
    shell_.screen() << std::flush;
    return {};
}

void editor_line_reader::list(const std::vector<std::string>& texts)
{
    if (!listing_wanted_)
        return;
    line_editor& editor = terminal_.editor;
    // A Tab right after the one that listed the same texts shows their next
    // page; anything else starts at the first.
    const std::size_t page = editor.tab_count() > 1 && texts == listed_ ? next_page_ : 0;
    const auto width = static_cast<std::size_t>(std::max(terminal_.interface.width(), 1));
    const auto height = static_cast<std::size_t>(std::max(terminal_.interface.height(), 1));
    // The line's rows, the "Showing" line and the row after it stay on the
    // screen with the page; a line that leaves no room for one keeps half
    // the window, in a view of it.
    std::size_t line_rows = editor.rows();
    if (line_rows + 1 >= height)
        line_rows = std::min(line_rows, std::max<std::size_t>(height / 2, 1));
    const std::size_t taken = line_rows + 2;
    const std::size_t page_rows = height > taken ? height - taken : 1;
    std::size_t next = 0;
    editor.show_below(
        [&](std::ostream& out) {
            const listed_page listed = list_candidates(out, texts, width, page_rows, page);
            next = listed.next;
            return listed.rows;
        },
        line_rows);
    listed_ = texts;
    next_page_ = next;
    shell_.screen() << std::flush;
}

} // namespace orvane_admin
