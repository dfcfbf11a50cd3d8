// Tab completion of a command's line: the rest of its name, what may come
// next, an argument's name or a piece of its value.
#include <algorithm>

#include "shell/argument.h"
#include "shell/cmd.h"
#include "shell/shell.h"

namespace orvane_admin {

namespace {

const std::string& long_name(const argument_base* a) { return a->names().front(); }

// The piece of a value after its last separator: '=' for an option, ','
// for lists, '+' and '-' where the argument takes them.
std::string value_fragment(const argument_base& a, const arg_value& token)
{
    std::string separators;
    if (!a.is_required())
        separators += argument_base::value_separator;
    if (a.accept_list())
        separators += argument_base::listitem_separator;
    if (a.accept_plus())
        separators += argument_base::plus_marker;
    if (a.accept_minus())
        separators += argument_base::minus_marker;
    const std::string value = token.value();
    const std::size_t last = value.find_last_of(separators);
    return last == std::string::npos ? value : value.substr(last + 1);
}

completion complete_value(shell& env, const argument_base& a, const std::string& line, const arg_value& token)
{
    if (a.line_completion())
        return a.line_completion()(env, line);
    const std::string fragment = value_fragment(a, token);
    if (a.value_completion())
        return a.value_completion()(env, fragment);
    const std::vector<std::string> values = a.values();
    if (fragment.empty())
        return {empty_string, values};
    return complete(fragment, values);
}

} // namespace

completion cmd::complete(const std::string& line, int tab_count) const
{
    std::uint64_t line_position = 0;
    std::uint64_t name_position = 0;
    if (!match(line, line_position, name_position))
        return {};
    if (name_position < name_.size())
        return {name_.substr(name_position) + ' ', {}};

    const std::string text = line_position < line.size() ? line.substr(line_position) : std::string();
    const argv tokens(env_.locale(), text);
    const auto& classes = std::use_facet<std::ctype<char>>(env_.locale());
    const bool inside_token = !text.empty() && !classes.is(std::ctype_base::space, text.back());

    const std::vector<argument_base*> all = arguments();
    std::vector<argument_base*> open;
    for (argument_base* a : all)
        if (!a->defined(tokens))
            open.push_back(a);

    // The token being completed: the last one when the cursor's line ends
    // inside it, else a new, empty one.
    const arg_value token = inside_token && !tokens.tokens().empty() ? tokens.tokens().back() : arg_value("", 0);
    const auto required = std::find_if(open.begin(), open.end(), [](auto* a) { return a->is_required(); });

    // Tabs in a row past the second go on with what the second gave, the
    // required argument's values, so that the listing pages through them.
    if (!inside_token && tab_count > 2 && required != open.end()) {
        required_proposed_ = false;
        return complete_value(env_, **required, line, token);
    }

    if (!inside_token && !required_proposed_) {
        std::vector<std::string> candidates;
        if (required != open.end()) {
            const std::vector<std::string> values = (*required)->values();
            candidates.push_back("<" + long_name(*required) + ">" + (values.empty() ? "" : ":"));
            candidates.insert(candidates.end(), values.begin(), values.end());
            required_proposed_ = true;
        }
        candidates.emplace_back("options:");
        for (const argument_base* a : open)
            if (!a->is_required())
                candidates.push_back(long_name(a));
        return {empty_string, candidates};
    }

    if (required_proposed_) {
        required_proposed_ = false;
        // Only a second Tab in a row takes up the proposal: the values of
        // the required argument that was proposed.
        if (tab_count != 2 || required == open.end())
            return {};
        return complete_value(env_, **required, line, token);
    }

    std::vector<const argument_base*> full;
    std::vector<const argument_base*> partial;
    for (const argument_base* a : all) {
        if (a->match(token))
            full.push_back(a);
        else if (a->match_partial(token))
            partial.push_back(a);
    }
    if (!partial.empty())
        return orvane_admin::complete(token.text(), partial.begin(), partial.end(),
                                      [](const argument_base* a) { return long_name(a); });
    if (full.size() == 1)
        return complete_value(env_, *full.front(), line, token);
    return {};
}

} // namespace orvane_admin
