/*
 * Decides whether a typed line names a command, whether the command may run now and whether it can
 * take the line's tokens. Matching needs only the shell's locale and the name, availability is
 * read from the shell's current state, and misfit puts each token to the command's arguments in
 * turn. None of these changes the command.
 */
#include "shell/cmd.h"

#include <algorithm>

#include <fmt/format.h>

#include "shell/argument.h"
#include "shell/argv.h"
#include "shell/printable_name.h"
#include "shell/shell.h"

namespace orvane_admin {

cmd::cmd(shell& env, std::string name, std::string description, std::vector<argument_base*> arguments,
         availability when)
    : env_(env), name_(std::move(name)), description_(std::move(description)), arguments_(std::move(arguments)),
      when_(when)
{
}

cmd::~cmd() = default;

std::vector<argument_base*> cmd::arguments() const
{
    std::vector<argument_base*> sorted = arguments_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const argument_base* a, const argument_base* b) { return a->position() < b->position(); });
    return sorted;
}

bool cmd::match(const std::string& line, std::uint64_t& line_position, std::uint64_t& name_position) const
{
    return match_name(env_.locale(), line, name_, line_position, name_position);
}

std::optional<std::string> cmd::misfit(const argv& line) const
{
    // Unlisted arguments are asked too, so a switch that help leaves out is not refused as
    // unknown.
    std::vector<const argument_base*> all(arguments_.begin(), arguments_.end());
    all.insert(all.end(), unlisted_.begin(), unlisted_.end());
    std::vector<const argument_base*> seen;
    for (const arg_value& token : line.tokens()) {
        std::vector<const argument_base*> taking;
        for (const argument_base* argument : all)
            if (argument->takes(token))
                taking.push_back(argument);
        // Every argument that takes the token must accept its value; the first objection ends the
        // check, even if another taker would be content.
        for (const argument_base* argument : taking)
            if (std::optional<std::string> fault = argument->misfit(token))
                return fmt::format("{}: {}", name_, *fault);
        // A token one argument alone takes names it; one that several take
        // (an alias two options share, a word with '=' at a positional
        // place) is read by each as it likes.
        if (taking.size() == 1) {
            // Only sole takers are remembered. If two options share an alias, giving that alias
            // twice is not reported here.
            if (std::find(seen.begin(), seen.end(), taking.front()) != seen.end())
                return fmt::format("{}: {} given twice", name_, taking.front()->names().front());
            seen.push_back(taking.front());
        }
        // takes_words_ excuses plain words only; an option that no argument takes is still
        // refused.
        if (!taking.empty() || (takes_words_ && !token.is_option()))
            continue;
        if (token.is_option())
            return fmt::format("{}: unknown option '{}'", name_, printable_name(token.name_part()));
        return fmt::format("{}: unexpected argument '{}'", name_, printable_name(token.text()));
    }
    return std::nullopt;
}

bool cmd::available() const
{
    switch (when_) {
    case always:
        return true;
    case disconnected:
        return !env_.state().connected();
    case connected_any:
        return env_.state().connected();
    case connected_server:
        return env_.state().connected_to_root();
    }
    // Reached only with a value outside the enumeration, which makes the command unavailable.
    return false;
}

bool match_name(const std::locale& whitespace, const std::string& line, const std::string& name,
                std::uint64_t& line_position, std::uint64_t& name_position)
{
    const auto& classes = std::use_facet<std::ctype<char>>(whitespace);
    const auto space = [&](char c) { return classes.is(std::ctype_base::space, c); };
    std::size_t i = 0;
    std::size_t k = 0;
    while (i < line.size() && space(line[i]))
        ++i;
    // A blank line matches no name. Returning here also ensures that line[i - 1] below exists.
    if (i == line.size()) {
        line_position = line.size();
        name_position = 0;
        return false;
    }
    // For the name "show tables", the line "  show   tab" ends with i = 12 and k = 8 and matches
    // as a beginning. With " x" added, the blank meets 'l' at the same positions and the match
    // fails.
    while (i < line.size() && k < name.size()) {
        if (line[i] != name[k]) {
            line_position = i;
            name_position = k;
            return false;
        }
        if (!space(line[i])) {
            ++i;
            ++k;
            continue;
        }
        // Both runs are skipped whole once their first characters agree, so three blanks in the
        // line can stand for one in the name.
        while (i < line.size() && space(line[i]))
            ++i;
        while (k < name.size() && space(name[k]))
            ++k;
    }
    line_position = i;
    name_position = k;
    // k is 0 for an empty name, which never matches. The last characters can differ only after
    // skipped runs: "show" with a blank and a tab fails against "show tables", as the tab is
    // compared with the name's blank.
    return k > 0 && name[k - 1] == line[i - 1];
}

} // namespace orvane_admin
