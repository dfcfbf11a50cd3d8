#pragma once
// The shell's own failures. Their messages reach the user as they stand:
// the run loop prints what() of a failing line.

#include <exception>
#include <string>
#include <utility>

namespace orvane_admin {

class exception_with_message : public std::exception {
public:
    explicit exception_with_message(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// "value expected for <name>": an option that needs a value stands bare, or
// a positional argument without a default is missing.
class exception_value_required : public exception_with_message {
public:
    explicit exception_value_required(const std::string& name) : exception_with_message("value expected for " + name)
    {
    }
};

// "expected <name>, found <token>": a token handed to an argument it does
// not name.
class exception_invalid_argument : public exception_with_message {
public:
    exception_invalid_argument(const std::string& name, const std::string& token)
        : exception_with_message("expected " + name + ", found " + token)
    {
    }
};

} // namespace orvane_admin
