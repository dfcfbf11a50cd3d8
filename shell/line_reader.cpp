/*
 * Reads one line per call and, at a terminal, writes the prompt first. Both constructors end in
 * the same callable, so getline has one way to obtain the prompt. A failed read is reported as the
 * end of input, with the line left empty.
 */
#include "shell/line_reader.h"

#include <istream>
#include <ostream>

namespace orvane_admin {

line_reader::~line_reader() = default;

plain_line_reader::plain_line_reader(std::istream& in, std::ostream& out, bool terminal, std::string prompt)
    : in_(in), out_(out), terminal_(terminal), prompt_([text = std::move(prompt)] { return text; })
{
}

plain_line_reader::plain_line_reader(std::istream& in, std::ostream& out, bool terminal,
                                     std::function<std::string()> prompt)
    : in_(in), out_(out), terminal_(terminal), prompt_(std::move(prompt))
{
}

line_reader::outcome plain_line_reader::getline(std::string& line)
{
    if (terminal_)
        out_ << prompt_() << std::flush;
    line.clear();
    if (!std::getline(in_, line)) {
        if (terminal_)
            out_ << '\n' << std::flush;
        return outcome::end_of_input;
    }
    // "list\r\n" leaves "list\r" after the read, which becomes "list"; the emptiness test must
    // come first because back() needs a character.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return outcome::line_ready;
}

} // namespace orvane_admin
