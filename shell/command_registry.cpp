/*
 * Keeps commands sorted as they are added and, for a line that stands for no command, builds the
 * text that says why. commands_ and ranks_ run in parallel: the rank at an index belongs to the
 * command at that index, so both must change together. The text comes from running the base
 * matcher over each command, splitting the matches by availability and choosing the wording from
 * the two counts.
 */
#include "shell/command_registry.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "shell/printable_name.h"

namespace orvane_admin {

void command_registry::add(std::unique_ptr<cmd> command)
{
    // The name check comes before any change, so a refused command leaves both lists and unlisted_
    // as they were.
    for (const auto& held : commands_)
        if (held->name() == command->name())
            throw std::logic_error("a second command named \"" + command->name() + "\"");
    const auto listed = std::find(command_order.begin(), command_order.end(), command->name());
    // A listed name ranks by its index, "connect" being 2. Other names count on from 35, the size
    // of command_order: the first gets 35, the next 36.
    const std::size_t rank = listed != command_order.end()
                                 ? static_cast<std::size_t>(listed - command_order.begin())
                                 : command_order.size() + unlisted_++;
    // With ranks 0, 3 and 35 held, rank 2 goes to index 1, before the 3.
    const auto at = std::upper_bound(ranks_.begin(), ranks_.end(), rank);
    commands_.insert(commands_.begin() + (at - ranks_.begin()), std::move(command));
    ranks_.insert(at, rank);
}

namespace {

// The line from its first word to the end of the word at `end` (or of the
// next word, when white space stands there and a letter follows it: an
// option or a query is no word of a name), its runs of white space shown as
// one blank.
std::string typed_words(const std::ctype<char>& classes, const std::string& line, std::size_t end)
{
    const auto space = [&](char c) { return classes.is(std::ctype_base::space, c); };
    // In "drop  grup x" with end at 4, next stops at the g and end runs on to the following blank:
    // "drop grup". In "select -x" with end at 6 the dash is no letter, so "select" is the result.
    std::size_t next = end;
    while (next < line.size() && space(line[next]))
        ++next;
    if (next < line.size() && classes.is(std::ctype_base::alpha, line[next]))
        end = next;
    while (end < line.size() && !space(line[end]))
        ++end;
    std::string words;
    bool blank = false;
    for (std::size_t i = 0; i < end; ++i) {
        if (space(line[i])) {
            // The blank is held back until another character follows, so none is written at the
            // start or the end.
            blank = !words.empty();
            continue;
        }
        if (blank)
            words += ' ';
        blank = false;
        words += line[i];
    }
    return printable_name(words);
}

std::string joined(const std::vector<const cmd*>& commands)
{
    std::string names;
    for (const cmd* c : commands) {
        // Three names come out as "a, b or c". The last is told by its pointer, so no command may
        // stand in the list twice.
        if (!names.empty())
            names += c == commands.back() ? " or " : ", ";
        names += c->name();
    }
    return names;
}

const char* needs(cmd::availability when)
{
    switch (when) {
    case cmd::always:
        break;
    case cmd::disconnected:
        return "is not available while connected";
    case cmd::connected_any:
        return "needs a connection to a database";
    case cmd::connected_server:
        return "needs a connection to the server's database trel::server";
    }
    // cmd::always ends here, as does a value outside the enum.
    return "is never available";
}

} // namespace

std::string no_command_text(const command_registry& commands, const std::locale& whitespace, const std::string& line)
{
    const auto& classes = std::use_facet<std::ctype<char>>(whitespace);
    if (std::all_of(line.begin(), line.end(), [&](char c) { return classes.is(std::ctype_base::space, c); }))
        return {};
    std::vector<const cmd*> available;
    std::vector<const cmd*> unavailable;
    // furthest also counts commands that failed to match, for the unknown-command text;
    // matched_end counts only those that matched.
    std::size_t furthest = 0;
    std::size_t matched_end = 0;
    for (const auto& command : commands) {
        std::uint64_t line_position = 0;
        std::uint64_t name_position = 0;
        // The base matcher: a query command's own one also reads the query.
        const bool matched = match_name(whitespace, line, command->name(), line_position, name_position);
        furthest = std::max(furthest, static_cast<std::size_t>(line_position));
        if (!matched)
            continue;
        matched_end = std::max(matched_end, static_cast<std::size_t>(line_position));
        (command->available() ? available : unavailable).push_back(command.get());
    }
    // Unavailable matches are not named here; they are reported only when no available command
    // matched.
    if (available.size() > 1)
        return fmt::format("ambiguous command '{}': {}", typed_words(classes, line, matched_end - 1),
                           joined(available));
    if (available.empty() && unavailable.size() == 1)
        return fmt::format("{} {}", unavailable.front()->name(), needs(unavailable.front()->when()));
    if (available.empty() && !unavailable.empty())
        return fmt::format("no command '{}' is available now: {}", typed_words(classes, line, matched_end - 1),
                           joined(unavailable));
    return fmt::format("unknown command '{}'", typed_words(classes, line, furthest));
}

} // namespace orvane_admin
