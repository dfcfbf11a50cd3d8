/*
 * Turns text into paths in normal form and answers questions about them, from the text alone or by
 * asking the system. Plain text and joined pairs pass through the constructor that takes a string,
 * which swaps backslashes first and trims trailing slashes second, so the splitting code need only
 * look for a forward slash. Joining, parent and filename never touch the disk; the existence and
 * access tests, realpath, exepath and user_home depend on the running system.
 */
#include "platform/filepath.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/directory.h"

namespace trel {

namespace platform_detail {

std::string read_link(const char* path)
{
    // A target may be longer than any fixed buffer; grow until it fits.
    std::vector<char> buffer(512);
    for (;;) {
        ssize_t n = ::readlink(path, buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink cuts a long target silently, so a completely filled buffer may hold only part
        // of it. A target of exactly 512 bytes is therefore read again with 1024. No terminating
        // zero is written, hence the explicit length.
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string error_text(int error_number) { return std::generic_category().message(error_number); }

} // namespace platform_detail

filepath::exception_file_path_error::exception_file_path_error(const std::string& message, const filepath& path)
    : text_(message + " " + path.str())
{
}

filepath::exception_file_path_error::~exception_file_path_error() = default;

std::string filepath::to_unix(std::string text)
{
    for (char& c : text)
        if (c == win_separator[0])
            c = separator[0];
    return text;
}

std::string filepath::trim_right(std::string text)
{
    // Keeping the last character preserves the root: "//" becomes "/" and not an empty text.
    while (text.size() > 1 && text.back() == separator[0])
        text.pop_back();
    return text;
}

std::string filepath::trim_left(std::string text)
{
    std::size_t first = text.find_first_not_of(separator[0]);
    if (first == std::string::npos)
        return {};
    return text.substr(first);
}

bool filepath::is_plain_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The explicit length 3 keeps the NUL in the set; a view made from the literal alone would end
    // before it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

filepath::filepath(std::string text) : text_(trim_right(to_unix(std::move(text)))) {}

filepath::filepath(const char* text) : filepath(std::string(text)) {}

filepath::filepath(const filepath& a, const filepath& b) : filepath(a + b) {}

filepath::filepath(const filepath& a, const std::string& b) : filepath(a + filepath(b)) {}

filepath::filepath(const filepath& a, const char* b) : filepath(a + filepath(b)) {}

filepath::filepath(const directory& dir, const filepath& b) : filepath(dir.path() + b) {}

filepath::filepath(const directory& dir, const std::string& b) : filepath(dir.path() + filepath(b)) {}

filepath::filepath(const directory& dir, const char* b) : filepath(dir.path() + filepath(b)) {}

std::string filepath::join(const std::string& left, const std::string& right)
{
    std::string tail = trim_left(right);
    // The root already ends in its separator, so "/" and "a" give "/a" and not "//a". An empty
    // left side still gets the separator, so "" and "a" also give "/a".
    if (left == separator)
        return std::string(separator) + tail;
    return left + std::string(separator) + tail;
}

filepath filepath::operator+(const filepath& other) const { return filepath(join(text_, other.text_)); }

filepath& filepath::operator+=(const filepath& other)
{
    text_ = join(text_, other.text_);
    return *this;
}

filepath filepath::parent() const
{
    std::size_t slash = text_.rfind(separator[0]);
    if (slash == std::string::npos)
        return {};
    // The slash stays in the cut so that the parent of "/a" is "/". For "/a/b" the constructor
    // trims "/a/" to "/a".
    return filepath(text_.substr(0, slash + 1));
}

filepath filepath::filename() const
{
    std::size_t slash = text_.rfind(separator[0]);
    if (slash == std::string::npos)
        return *this;
    return filepath(text_.substr(slash + 1));
}

std::string filepath::extension() const
{
    // Searching the last component alone keeps a dot in a directory name, as in "/a.d/b", from
    // counting.
    std::string name = filename().text_;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    return name.substr(dot);
}

filepath filepath::replace_extension(const std::string& ext) const
{
    std::string text = text_;
    // The extension is a suffix of the text, so cutting by its length is enough. The new one must
    // bring its own dot: "a.txt" with "md" becomes "amd".
    text.resize(text.size() - extension().size());
    return filepath(text + ext);
}

bool filepath::exists() const
{
    struct stat st;
    return ::stat(text_.c_str(), &st) == 0;
}

bool filepath::is_dir() const
{
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as a directory.
    return ::stat(text_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool filepath::is_file() const
{
    struct stat st;
    return ::stat(text_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool filepath::is_writable() const { return ::access(text_.c_str(), W_OK) == 0; }

bool filepath::is_readable() const { return ::access(text_.c_str(), R_OK) == 0; }

// Compared as text and not by component: "/data/ab" starts with "/data/a".
bool filepath::starts_with(const filepath& other) const { return std::string_view(text_).starts_with(other.text_); }

bool filepath::ends_with(const filepath& other) const { return std::string_view(text_).ends_with(other.text_); }

bool filepath::contains(const filepath& other) const { return text_.find(other.text_) != std::string::npos; }

filepath filepath::realpath() const
{
    // Given a null buffer, realpath allocates the result with malloc, so it must be released with
    // free, even if copying it throws.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text_.c_str(), nullptr), &std::free);
    if (!resolved)
        throw exception_file_path_error(platform_detail::error_text(errno), *this);
    return filepath(resolved.get());
}

filepath filepath::exepath()
{
    std::string link = "/proc/" + std::to_string(::getpid()) + "/exe";
    return filepath(platform_detail::read_link(link.c_str()));
}

filepath filepath::user_home()
{
    // A HOME that is set but empty gives an empty path; the password database is asked only when
    // it is unset.
    if (const char* home = std::getenv("HOME"))
        return filepath(home);
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. From 4096 bytes the buffer doubles up to 1 MiB; a
        // further ERANGE ends in the empty result below.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || !found || !found->pw_dir)
            return {};
        return filepath(found->pw_dir);
    }
}

} // namespace trel
