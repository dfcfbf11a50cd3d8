#pragma once
// Process-wide registry of error descriptions by code, used to explain codes
// in socket_error_string. Nothing registers a description by default.

#include <map>
#include <optional>
#include <string>

namespace streamtools {

class error_desc {
public:
    error_desc(int code, std::string name, std::string text)
        : code_(code), name_(std::move(name)), text_(std::move(text)) {}

    int code() const { return code_; }
    const std::string& name() const { return name_; }
    const std::string& text() const { return text_; }

    // The process-wide map (created empty on first use). Not guarded: use
    // add() and find() where other threads may register descriptions.
    static std::map<int, error_desc>& all();
    // Registers a description under its code, replacing one already there.
    static void add(const error_desc& description);
    // The description registered under a code, if any.
    static std::optional<error_desc> find(int code);
    // Registers the built-in descriptions; there are none.
    static void init();

private:
    int code_;
    std::string name_;
    std::string text_;
};

} // namespace streamtools
