/*
 * Implements the part of command arguments that does not depend on the value type: construction,
 * the check against a closed set, the cutting of comma lists and the login name used as a default.
 * misfit decides whether a token has a value to judge, and refusal compares that value and words
 * the message. Arguments holding lists cut the value first and pass each item to refusal, so one
 * wrong item is enough to refuse the token.
 */
#include "shell/argument.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>

#include "shell/printable_name.h"

namespace orvane_admin {

const std::regex argument_base::integer(".*", std::regex::ECMAScript);
const std::regex argument_base::any(".*", std::regex::ECMAScript);
const std::regex argument_base::pwd(".*", std::regex::ECMAScript);
const std::regex argument_base::url(".*", std::regex::ECMAScript);
const std::regex argument_base::hostname(".*", std::regex::ECMAScript);
const std::regex argument_base::identifier(".*", std::regex::ECMAScript);
const std::regex argument_base::filepath(".*", std::regex::ECMAScript);

std::string argument_base::currentuser::operator()() const
{
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest, so the buffer then starts at 4096 bytes.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles up to 1 MiB, eight doublings from
        // 4096; beyond that the lookup counts as failed and gives an empty name.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // Containers often run under a user id without an account.
        if (rc != 0 || !found || !found->pw_name)
            return {};
        // pw_name points into the buffer, so the name is copied into the returned string before
        // the buffer goes.
        return found->pw_name;
    }
}

argument_base::argument_base(std::uint64_t position, std::vector<std::string> names, std::string description,
                             std::regex pattern, completion_function value_completion,
                             completion_function line_completion)
    : position_(position), names_(std::move(names)), description_(std::move(description)),
      pattern_(std::move(pattern)), value_completion_(std::move(value_completion)),
      line_completion_(std::move(line_completion))
{
    // Messages take names_.front() without checking, which relies on this. The member is tested
    // because the parameter has already been moved from.
    if (names_.empty())
        throw std::logic_error("an argument needs a name");
}

argument_base::~argument_base() = default;

std::optional<std::string> argument_base::misfit(const arg_value& token) const
{
    // For a bare option value() would return the whole text, such as "--format", and that would be
    // judged as if it were the value.
    if (!closed_ || (token.is_option() && !token.has_value_separator()))
        return std::nullopt;
    return refusal(token.value());
}

std::optional<std::string> argument_base::refusal(const std::string& value) const
{
    if (!closed_ || std::find(allowed_values_.begin(), allowed_values_.end(), value) != allowed_values_.end())
        return std::nullopt;
    std::string choices;
    for (std::size_t i = 0; i < allowed_values_.size(); ++i) {
        // Four values read "a, b, c or d"; two read "a or b", and a single one gets no separator.
        if (i > 0)
            choices += i + 1 == allowed_values_.size() ? " or " : ", ";
        choices += allowed_values_[i];
    }
    return fmt::format("{} takes {}, not '{}'", names_.front(), choices, printable_name(value));
}

std::vector<std::string> value_parser<std::vector<std::string>>::operator()(const std::string& text) const
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = text.find(argument_base::listitem_separator, begin);
        if (comma == std::string::npos) {
            items.push_back(text.substr(begin));
            break;
        }
        items.push_back(text.substr(begin, comma - begin));
        begin = comma + 1;
        // A comma at the very end stops here, so "a," gives one item, while "a,,b" gives three
        // with an empty one in the middle.
        if (begin == text.size())
            break;
    }
    return items;
}

} // namespace orvane_admin
