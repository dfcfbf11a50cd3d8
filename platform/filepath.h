#pragma once
// A file-system path as one text in normal form: forward slashes and no
// trailing slash. Nothing else is cleaned up: "." and ".." components and
// doubled separators inside the text stay as they are.

#include <string>
#include <string_view>

#include "error/exception.h"

namespace trel {

class directory;

class filepath {
public:
    // Failures of path operations; the text is the caller's message, one
    // space and the path.
    class exception_file_path_error : public trel::exception {
    public:
        exception_file_path_error(const std::string& message, const filepath& path);
        ~exception_file_path_error() override;
        const char* what() const noexcept override { return text_.c_str(); }

    private:
        std::string text_;
    };

    // Constant-initialised, so paths built by other static initialisers may use them.
    static constexpr std::string_view separator{"/"};
    static constexpr std::string_view win_separator{"\\"};

    static std::string to_unix(std::string text);
    // Trailing separators removed while the text is longer than one character.
    static std::string trim_right(std::string text);
    // All leading separators removed.
    static std::string trim_left(std::string text);

    // True when `name` is one plain path component: not empty, not "." or "..",
    // and without "/", "\" (which the normal form turns into "/") or NUL. Names
    // that come from outside (databases, indices, backups) must pass this before
    // they are joined onto a base directory, so that the result stays inside it.
    static bool is_plain_name(std::string_view name);

    filepath() = default;
    filepath(const filepath&) = default;
    filepath(filepath&&) noexcept = default;
    filepath& operator=(const filepath&) = default;
    filepath& operator=(filepath&&) noexcept = default;

    filepath(std::string text); // NOLINT: a path is written as text
    filepath(const char* text); // NOLINT
    filepath(const filepath& a, const filepath& b);
    filepath(const filepath& a, const std::string& b);
    filepath(const filepath& a, const char* b);
    filepath(const directory& dir, const filepath& b);
    filepath(const directory& dir, const std::string& b);
    filepath(const directory& dir, const char* b);

    // Joins with exactly one separator; the result is normalised again.
    filepath operator+(const filepath& other) const;
    filepath operator/(const filepath& other) const { return *this + other; }
    // Joins in place without normalising again ("a" += "" gives "a/").
    filepath& operator+=(const filepath& other);

    bool operator==(const filepath& other) const { return text_ == other.text_; }
    bool operator!=(const filepath& other) const { return text_ != other.text_; }
    // Byte-wise order of the texts (unsigned bytes).
    bool operator<(const filepath& other) const { return text_ < other.text_; }

    std::string str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    filepath parent() const;
    filepath filename() const;
    std::string extension() const;
    filepath replace_extension(const std::string& ext) const;

    // Questions to the file system; each answers false on any failure.
    bool exists() const;
    bool is_dir() const;
    bool is_file() const;
    bool is_writable() const;
    bool is_readable() const;

    bool is_absolute() const { return !text_.empty() && text_.front() == '/'; }
    bool is_relative() const { return !is_absolute(); }
    bool starts_with(const filepath& other) const;
    bool ends_with(const filepath& other) const;
    bool contains(const filepath& other) const;

    // The canonical absolute form; the path must exist. Throws
    // exception_file_path_error with the platform's error text.
    filepath realpath() const;
    // The running program's executable; empty when it cannot be read.
    static filepath exepath();
    // $HOME, else the password database's home of the real user; empty when neither is known.
    static filepath user_home();

private:
    static std::string join(const std::string& left, const std::string& right);

    std::string text_;
};

namespace platform_detail {
// The whole target of a symbolic link, however long; empty when it cannot be read.
std::string read_link(const char* path);
// The platform's description of an error number.
std::string error_text(int error_number);
} // namespace platform_detail

} // namespace trel
