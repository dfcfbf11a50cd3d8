#pragma once
// Where the run loop takes its lines from. Scripts and pipes get plain
// lines, without prompt or terminal control; the line editor takes the
// reader's place at a terminal.

#include <functional>
#include <iosfwd>
#include <string>

namespace orvane_admin {

class line_reader {
public:
    enum class outcome {
        line_ready,   // `line` holds the next line
        end_of_input, // no line is left: the loop ends
    };

    virtual ~line_reader();
    // Replaces `line` by the next line.
    virtual outcome getline(std::string& line) = 0;
    // Whether the lines come from a person at a terminal.
    virtual bool terminal() const = 0;
};

// Lines up to each line feed, a carriage return before it dropped; a last
// line without a line feed counts. At a terminal it shows `prompt` before
// each line and ends the row at the end of input; the terminal's own line
// editing is all there is (a terminal that knows no cursor control).
class plain_line_reader : public line_reader {
public:
    plain_line_reader(std::istream& in, std::ostream& out, bool terminal, std::string prompt);
    // With the prompt made anew for each line.
    plain_line_reader(std::istream& in, std::ostream& out, bool terminal, std::function<std::string()> prompt);

    outcome getline(std::string& line) override;
    bool terminal() const override { return terminal_; }

private:
    std::istream& in_;
    std::ostream& out_;
    bool terminal_;
    std::function<std::string()> prompt_;
};

} // namespace orvane_admin
