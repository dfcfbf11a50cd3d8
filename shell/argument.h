#pragma once
// The typed arguments of a command. A positional argument
// (`required_argument`) is found by its place among the positional tokens
// of a line; an option (`optional_argument`) by name, as "--user=ann" or
// through an alias "-u=ann". A command keeps its arguments as members and
// asks each for its value in the line it runs: a text, a list of texts
// (cut at commas) or a number, or the argument's default when the line does
// not hold it. Arguments keep no state between lines.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/decimal.h"

#include "shell/argv.h"
#include "shell/completion/completion.h"
#include "shell/shell_errors.h"

namespace orvane_admin {

class shell;

// A completer of values: given the shell and the piece of the value being
// typed, what to append and the values that fit.
using completion_function = std::function<completion(shell&, const std::string&)>;

// Whether an option given bare (no '=') is an error or means "ask for it".
enum optionality { mandatory_value = 0, optional_value = 1 };

class argument_base {
public:
    static constexpr char value_separator = '=';
    static constexpr char listitem_separator = ',';
    static constexpr char plus_marker = '+';
    static constexpr char minus_marker = '-';

    // Completers of values that commands give their arguments. Those that
    // need no server: every command name of the shell's registry (whatever
    // its availability), the log levels, and file-system paths.
    static const completion_function commands_completion;
    static const completion_function log_level_completion;
    static const completion_function path_completion;
    // The server's groups, databases and users (only while connected to the
    // server's own database, from its cached definition), the connected
    // database's classes, member fields and indices, each of the last with
    // the reminder "<regex>". They ask the server and pass its failures on.
    static const completion_function group_completion;
    static const completion_function database_completion;
    static const completion_function user_completion;
    static const completion_function class_completion;
    static const completion_function class_member_completion;
    static const completion_function index_completion;
    static const completion_function field_index_completion;
    static const completion_function type_index_completion;

    // Patterns of values, shown by help; each accepts any text, and no value
    // is ever tested against them.
    static const std::regex integer;
    static const std::regex any;
    static const std::regex pwd;
    static const std::regex url;
    static const std::regex hostname;
    static const std::regex identifier;
    static const std::regex filepath;

    // Default values.
    struct currentuser {
        // The login name of the process's effective user; empty when the
        // system has no account for it.
        std::string operator()() const;
    };
    struct emptypwd {
        std::string operator()() const { return {}; }
    };
    struct orvane {
        std::string operator()() const { return "trel::server"; }
    };
    struct localhost {
        std::string operator()() const { return "localhost"; }
    };
    struct emptystr {
        std::string operator()() const { return {}; }
    };
    struct defaultport {
        short operator()() const { return 8822; }
    };
    static std::string empty() { return {}; }

    // `names`: the name used in messages and help first, then the aliases;
    // never empty.
    argument_base(std::uint64_t position, std::vector<std::string> names, std::string description, std::regex pattern,
                  completion_function value_completion, completion_function line_completion);
    virtual ~argument_base();
    argument_base(const argument_base&) = delete;
    argument_base& operator=(const argument_base&) = delete;

    // Whether the token holds this argument.
    virtual bool match(const arg_value& token) const = 0;
    // Whether the token may be the beginning of this argument (completion).
    virtual bool match_partial(const arg_value& token) const = 0;
    // Whether the line holds this argument at all (switches are read so).
    virtual bool defined(const argv& line) const = 0;
    // Whether the token is this argument's, as its value or its switch: an
    // option's token by name, a positional one by its place (with or without
    // a '=').
    virtual bool takes(const arg_value& token) const = 0;
    // What is wrong with a token this argument takes, in words, or nothing:
    // a value outside a closed set ("--format takes list, json, xml or
    // simple, not 'csv'"). A bare option is a switch and has no value to
    // judge.
    virtual std::optional<std::string> misfit(const arg_value& token) const;
    virtual bool is_required() const = 0;
    // The values help shows and completion proposes; empty unless set.
    virtual std::vector<std::string> values() const { return allowed_values_; }
    virtual void values(const std::vector<std::string>& allowed) { allowed_values_ = allowed; }
    // The values as the only ones the argument takes (a format, a
    // language): a line giving another is refused before its command runs.
    void closed_values(const std::vector<std::string>& allowed)
    {
        values(allowed);
        closed_ = true;
    }
    bool closed() const { return closed_; }
    // What completion takes for separators inside a value.
    virtual bool require_value() const { return true; }
    virtual bool accept_plus() const { return true; }
    virtual bool accept_minus() const { return true; }
    virtual bool accept_list() const { return true; }

    // For a positional argument its index among the positional tokens; for
    // an option its rank in the command's listing.
    std::uint64_t position() const { return position_; }
    const std::vector<std::string>& names() const { return names_; }
    const std::string& description() const { return description_; }
    const std::regex& pattern() const { return pattern_; }
    const completion_function& value_completion() const { return value_completion_; }
    const completion_function& line_completion() const { return line_completion_; }

protected:
    // Why the value is not one of a closed set's, or nothing.
    std::optional<std::string> refusal(const std::string& value) const;

private:
    std::uint64_t position_;
    std::vector<std::string> names_;
    std::string description_;
    std::regex pattern_;
    std::vector<std::string> allowed_values_;
    bool closed_ = false;
    completion_function value_completion_;
    completion_function line_completion_;
};

// Reads a value's text as T. Numbers read as a stream reads them: leading
// white space, a sign and digits, up to the first other character; no
// number gives 0 and a number out of range the nearest limit. No text is
// refused.
template <class T>
struct value_parser {
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>, "numbers are signed integers");
    T operator()(const std::string& text) const;
};

template <>
struct value_parser<std::string> {
    std::string operator()(const std::string& text) const { return text; }
};

// Cut at every comma; an empty text is the empty list and a comma at the
// very end adds no empty element.
template <>
struct value_parser<std::vector<std::string>> {
    std::vector<std::string> operator()(const std::string& text) const;
};

template <class T>
T value_parser<T>::operator()(const std::string& text) const
{
    return static_cast<T>(trel::read_decimal(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

template <class T, optionality O>
class argument : public argument_base {
public:
    using default_function = std::function<T()>;

    argument(std::uint64_t position, std::vector<std::string> names, std::string description, std::regex pattern,
             default_function default_value, completion_function value_completion = {},
             completion_function line_completion = {}, std::string value_hint = {})
        : argument_base(position, std::move(names), std::move(description), std::move(pattern),
                        std::move(value_completion), std::move(line_completion)),
          default_value_(std::move(default_value)), value_hint_(std::move(value_hint))
    {
    }

    // The value the token gives this argument. A token that does not name
    // it: exception_invalid_argument. A bare option: with mandatory_value
    // exception_value_required, with optional_value no value.
    virtual std::optional<T> value(const arg_value& token) const
    {
        const std::string name = token.name_part();
        const auto found = std::find(names().begin(), names().end(), name);
        if (found == names().end())
            throw exception_invalid_argument(names().front(), token.text());
        if (token.is_option() && !token.has_value_separator()) {
            if constexpr (O == mandatory_value)
                throw exception_value_required(*found);
            else
                return std::nullopt;
        }
        return value_parser<T>()(token.value());
    }
    virtual std::optional<T> value() const { return std::nullopt; }

    std::optional<std::string> misfit(const arg_value& token) const override
    {
        if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            if (!closed() || (token.is_option() && !token.has_value_separator()))
                return std::nullopt;
            for (const std::string& item : value_parser<T>()(token.value()))
                if (std::optional<std::string> fault = refusal(item))
                    return fault;
            return std::nullopt;
        } else {
            return argument_base::misfit(token);
        }
    }

    const default_function& default_value() const { return default_value_; }
    // The kind of value, for help ("<value>"); mostly empty.
    const std::string& value_hint() const { return value_hint_; }

private:
    default_function default_value_;
    std::string value_hint_;
};

// An option, found by name.
template <class T, optionality O>
class optional_argument : public argument<T, O> {
public:
    using argument<T, O>::argument;

    bool match(const arg_value& token) const override
    {
        const std::string name = token.name_part();
        return std::find(this->names().begin(), this->names().end(), name) != this->names().end();
    }
    bool match_partial(const arg_value& token) const override
    {
        return std::any_of(this->names().begin(), this->names().end(),
                           [&](const std::string& n) { return n.compare(0, token.text().size(), token.text()) == 0; });
    }
    bool defined(const argv& line) const override
    {
        return std::any_of(line.tokens().begin(), line.tokens().end(), [&](const arg_value& t) { return match(t); });
    }
    bool is_required() const override { return false; }
    bool takes(const arg_value& token) const override { return match(token); }

    // The value of the first token naming the option, else the default.
    std::optional<T> operator()(const argv& line) const
    {
        for (const arg_value& token : line.tokens())
            if (match(token))
                return this->value(token);
        return this->default_value()();
    }
};

// A positional argument, found by its place among the positional tokens.
template <class T, optionality O>
class required_argument : public argument<T, O> {
public:
    using argument<T, O>::argument;

    bool match(const arg_value& token) const override
    {
        return holds(token) && !token.has_value_separator();
    }
    bool match_partial(const arg_value& token) const override { return match(token); }
    bool defined(const argv& line) const override
    {
        return std::any_of(line.tokens().begin(), line.tokens().end(), [&](const arg_value& t) { return holds(t); });
    }
    bool is_required() const override { return true; }
    bool takes(const arg_value& token) const override { return holds(token); }

    // The first token at the argument's place (its text after a '=', if it
    // holds one), else the default; without a default
    // exception_value_required.
    std::optional<T> operator()(const argv& line) const
    {
        for (const arg_value& token : line.tokens())
            if (holds(token))
                return value_parser<T>()(token.value());
        if (!this->default_value())
            throw exception_value_required(this->names().front());
        return this->default_value()();
    }

private:
    bool holds(const arg_value& token) const { return token.position() == this->position() && !token.is_option(); }
};

} // namespace orvane_admin
