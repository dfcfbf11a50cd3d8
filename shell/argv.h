#pragma once
// The tokens of one command line. The line is split at white space; quotes
// are honoured and kept in the text, a backslash escapes the next character
// (and "\n" stands for a line feed). Each token records the position by
// which the argument framework finds positional arguments.

#include <cstdint>
#include <locale>
#include <string>
#include <vector>

namespace orvane_admin {

// One token of a line.
class arg_value {
public:
    arg_value(std::string text, std::uint64_t position);

    // The characters after escapes are resolved; quote characters stay.
    // Never empty.
    const std::string& text() const { return text_; }
    // For an option (a text beginning with '-'): the number of tokens of any
    // kind before it. For any other token: the number of non-option tokens
    // before it.
    std::uint64_t position() const { return position_; }
    // The text after the first '=', or the whole text when it holds none.
    std::string value() const;
    // The text up to the first '=', or the whole text when it holds none.
    std::string name_part() const;
    bool is_option() const { return !text_.empty() && text_.front() == '-'; }
    bool has_value_separator() const { return text_.find('=') != std::string::npos; }

private:
    std::string text_;
    std::uint64_t position_;
};

// The tokens of one line and the text in front of them.
class argv {
public:
    // Tokenizes `line`; `whitespace` decides which characters separate
    // tokens. Never fails.
    argv(const std::locale& whitespace, const std::string& line);

    const std::vector<arg_value>& tokens() const { return tokens_; }
    // Redirection takes its own tokens out; the others keep their positions.
    std::vector<arg_value>& tokens() { return tokens_; }

    // What the matching of the command's name took from the line; empty
    // until the run loop sets it.
    const std::string& command_text() const { return command_text_; }
    void command_text(std::string text) { command_text_ = std::move(text); }

private:
    std::vector<arg_value> tokens_;
    std::string command_text_;
};

} // namespace orvane_admin
