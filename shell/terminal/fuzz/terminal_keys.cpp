// Keyboard bytes and cursor position replies come from outside. The key
// matcher answers every byte with exactly one outcome and never holds more
// than a sequence's bytes; the reply parser stays within its byte bound and
// gives sane numbers; the line editor, fed the bytes through a pipe on
// windows of changing widths, keeps its cursor on a character boundary
// inside the line, keeps only printable characters in the line and the
// history, and ends when the input does.
#include "shell/terminal/command_history.h"
#include "shell/terminal/cursor_reply.h"
#include "shell/terminal/key_input.h"
#include "shell/terminal/key_sequences.h"
#include "shell/terminal/line_editor.h"
#include "shell/terminal/shell_flags.h"
#include "shell/terminal/utf8_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <unistd.h>

namespace terminal_keys_fuzz {

using namespace orvane_admin;

void check_matcher(const uint8_t* data, size_t size)
{
    key_matcher matcher;
    std::string held;
    for (size_t i = 0; i < size; ++i) {
        held.push_back(static_cast<char>(data[i]));
        switch (matcher.feed(data[i])) {
        case key_matcher::outcome::need_more:
            // ESC begins a sequence anew: what was held before it is gone.
            if (data[i] == 27)
                held.assign(1, static_cast<char>(27));
            if (held.size() >= key_matcher::max_sequence || !matcher.pending())
                std::abort();
            break;
        case key_matcher::outcome::ordinary:
            // A printable byte, never a control character.
            if (matcher.character() != data[i] || matcher.pending() || data[i] < 0x20 || data[i] == 0x7F)
                std::abort();
            held.clear();
            break;
        case key_matcher::outcome::dropped:
            if (matcher.pending() || matcher.action() != key_action::insert_char)
                std::abort();
            held.clear();
            break;
        case key_matcher::outcome::key: {
            // The bytes taken since the last outcome end with the key's
            // sequence (a sequence broken off before it was dropped).
            bool found = false;
            for (const auto& entry : key_sequences) {
                if (entry.action != matcher.action())
                    continue;
                std::string bytes(entry.bytes.begin(), entry.bytes.end());
                found = found || held.ends_with(bytes);
            }
            if (!found || matcher.pending())
                std::abort();
            held.clear();
            break;
        }
        }
    }
}

// Printable characters only, each whole.
void check_text(const std::string& text)
{
    if (printable(text) != text)
        std::abort();
}

void check_reply(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto [column, row] = cursor_reply::parse(bytes);
    if (column < 0 || row < 0 || column > 1'000'000 || row > 1'000'000)
        std::abort();
    const auto r = bytes.find('R');
    if ((column != 0 || row != 0) && (r == std::string::npos || r >= cursor_reply::max_bytes))
        std::abort();
}

void check_editor(const uint8_t* data, size_t size)
{
    // A pipe holds this much without a reader.
    size = std::min<size_t>(size, 8192);
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    if (size > 0 && ::write(fds[1], data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fds[1]);
    std::ostringstream out;
    shell_flags flags;
    command_history history("/nonexistent-directory/.trel_history");
    key_input input(out, flags, fds[0]);
    // The window's width comes from the input and changes after every line.
    int width = size > 0 ? 1 + data[0] % 24 : 80;
    // Few rows, so that long lines are shown in views of them.
    int height = size > 1 ? 1 + data[1] % 6 : 24;
    line_editor editor(
        input, history, [&width] { return width; }, [&height] { return height; });
    editor.begin_line("> ");
    for (size_t calls = 0;; ++calls) {
        const getline_result r = editor.getline();
        const std::string& line = editor.line();
        const std::size_t cursor = editor.cursor();
        if (cursor > line.size() || calls > size + 1)
            std::abort();
        if (cursor < line.size() && (static_cast<unsigned char>(line[cursor]) & 0xC0) == 0x80)
            std::abort();
        check_text(line);
        if (r == getline_result::input_ended)
            break;
        // A Tab ends the call mid-line: the next key finds a new width.
        if (r == getline_result::completion_requested) {
            width = 1 + (width * 5) % 29;
            height = 1 + (height * 3) % 7;
        }
        if (r == getline_result::line_ready) {
            width = 1 + (width * 7) % 31;
            editor.begin_line("> ");
        }
    }
    for (const std::string& entry : history.entries())
        check_text(entry);
    ::close(fds[0]);
}

} // namespace terminal_keys_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace terminal_keys_fuzz;
    check_matcher(data, size);
    check_reply(data, size);
    check_editor(data, size);
    return 0;
}
