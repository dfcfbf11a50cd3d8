// Passwords and confirmations are typed keys: outside input. Fed any bytes
// through a pipe, the hidden-input reader answers question after question
// until the input ends, and each answer keeps the rules its callers trust:
// only a completed answer (Enter, or a first character it accepts) holds
// text; that text holds no control character; a password's characters never
// reach the screen (only the question, one mark per character and the
// cursor's escape sequences do); no control byte typed is echoed; and no
// question takes more calls than there are bytes.
//
// Input: one byte of options (bit 0: hidden, bit 1: the row wiped after the
// answer, bits 2 and 3: the characters accepted at once), one byte for the
// terminal's width, then the keys.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "shell/terminal/hidden_input.h"
#include "shell/terminal/key_input.h"
#include "shell/terminal/shell_flags.h"

namespace hidden_input_fuzz {

using namespace orvane_admin;

[[noreturn]] void broken(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "broken: %s %s\n", what, detail.c_str());
    std::abort();
}

const std::string question = "Password:";
// What a hidden answer may show besides the question: its marks, the row's
// ends and the escape sequences that move the cursor and wipe.
constexpr std::string_view hidden_screen = "*\r\n\033[0123456789;ADGJK";

// The screen's bytes with every copy of the question taken out.
std::string without_question(std::string text)
{
    for (auto at = text.find(question); at != std::string::npos; at = text.find(question))
        text.erase(at, question.size());
    return text;
}

void check_answer(const answer& a, const std::string& accept)
{
    const std::string_view text = a.text.view();
    if (a.complete() != (a.end == answer::ending::entered || a.end == answer::ending::accepted))
        broken("complete() disagrees with the ending");
    if (!a.complete() && !text.empty())
        broken("an answer that was not completed holds text");
    if (a.end == answer::ending::accepted && (text.empty() || accept.find(text.front()) == std::string::npos))
        broken("accepted on a character it does not accept");
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            broken("a control character in the answer");
}

void check_screen(const std::string& screen, bool hide)
{
    for (const char c : screen)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\033')
            broken("a control byte on the screen");
    if (!hide)
        return;
    const std::string rest = without_question(screen);
    for (const char c : rest)
        if (c != ' ' && hidden_screen.find(c) == std::string_view::npos)
            broken("a typed character shown by a hidden answer");
}

} // namespace hidden_input_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace hidden_input_fuzz;
    if (size < 2)
        return 0;
    const bool hide = data[0] & 1;
    const bool erase = data[0] & 2;
    static const std::string accepts[] = {"", "yn", "q ", "aA"};
    const std::string& accept = accepts[(data[0] >> 2) & 3];
    const int width = 1 + data[1] % 40;
    data += 2;
    size -= 2;
    // A pipe holds this much without a reader.
    size = std::min<std::size_t>(size, 8192);
    int fds[2];
    if (::pipe(fds) != 0)
        return 0;
    if (size > 0 && ::write(fds[1], data, size) != static_cast<ssize_t>(size))
        std::abort();
    ::close(fds[1]);
    std::ostringstream out;
    shell_flags flags;
    key_input keys(out, flags, fds[0]);
    hidden_input reader(keys);
    reader.columns([width] { return width; });
    for (std::size_t questions = 0;; ++questions) {
        if (questions > size + 1)
            broken("more questions than bytes");
        out.str({});
        const answer a = reader.hidden(question, hide, erase, accept);
        check_answer(a, accept);
        check_screen(out.str(), hide);
        if (a.end == answer::ending::input_ended)
            break;
        if (!a.complete())
            broken("a question ended without an answer before the input did");
    }
    ::close(fds[0]);
    return 0;
}
