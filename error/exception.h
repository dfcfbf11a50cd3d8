#pragma once
// The root of trel's own exceptions: a standard exception that owns one message text.
// Header-only, so that every library can throw it without linking the error library
// (which itself builds on reflection).

#include <exception>
#include <string>

namespace trel {

class exception : public std::exception {
public:
    exception() = default;
    explicit exception(std::string text) : text_(std::move(text)) {}
    exception(const exception&) = default;
    exception& operator=(const exception&) = default;
    ~exception() override = default;

    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

} // namespace trel
