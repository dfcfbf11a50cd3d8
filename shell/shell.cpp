#include "shell/shell.h"

#include <algorithm>
#include <exception>
#include <istream>
#include <ostream>

#include "shell/argv.h"
#include "shell/redirection.h"

namespace orvane_admin {

shell::shell(std::istream& input, std::ostream& output)
    : input_(input), output_(output), reader_(std::make_unique<plain_line_reader>(input, output, false, "")),
      state_(std::make_unique<shell_state>())
{
    settings_.read_from_config_file();
    init_commmands();
}

shell::~shell() = default;

void shell::error_line(std::ostream& out, const std::string& text)
{
    failed_ = true;
    out << "ERROR: " << text << '\n' << std::flush;
}

void shell::report(const std::exception& failure)
{
    failed_ = true;
    output_ << failure.what() << '\n' << std::flush;
}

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

argv shell::cut(const candidate& chosen, const std::string& line) const
{
    const std::size_t at = static_cast<std::size_t>(std::max(chosen.line_position, chosen.name_position));
    argv args(locale_, at < line.size() ? line.substr(at) : std::string());
    args.command_text(line.substr(0, std::min(at, line.size())));
    return args;
}

void shell::run(const std::vector<std::string>& lines)
{
    state_->interactive(false);
    if (lines.empty()) {
        interactive_loop();
        return;
    }
    // Every given line runs, whatever the lines before it did.
    bool last_result = true;
    for (const std::string& line : lines) {
        const std::vector<candidate> found = candidates(line);
        if (found.size() == 1) {
            try {
                const argv args = cut(found.front(), line);
                last_result = found.front().command->run(input_, output_, input_, output_, args);
            } catch (const std::exception& failure) {
                report(failure);
                last_result = false;
            }
        }
        interrupted(false);
    }
    if (lines.size() == 1 && state_->connected() && last_result)
        interactive_loop();
}

void shell::interactive_loop()
{
    if (reader_->terminal())
        scripted_ = false;
    state_->interactive(reader_->terminal());
    std::string line;
    for (;;) {
        interrupted(false);
        if (reader_->getline(line) == line_reader::outcome::end_of_input)
            return;
        const std::vector<candidate> found = candidates(line);
        if (found.size() != 1)
            continue;
        if (!execute(found.front(), line))
            return;
    }
}

bool shell::execute(const candidate& chosen, const std::string& line)
{
    bool go_on = true;
    try {
        argv args = cut(chosen, line);
        redirection streams = process_redirection(args, input_, output_);
        go_on = chosen.command->run(input_, output_, streams.first->strm(), streams.second->strm(), args);
        std::ostream& written = streams.second->strm();
        written.flush();
        if (!written && !streams.second->path().empty())
            error_line(output_, "cannot write '" + streams.second->path() + "'");
    } catch (const exception_redirection& failure) {
        error_line(output_, failure.what());
    } catch (const std::exception& failure) {
        report(failure);
    }
    interrupted(false);
    return go_on;
}

} // namespace orvane_admin
