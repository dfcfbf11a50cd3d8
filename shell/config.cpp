/*
 * Keeps named settings in memory and moves them to and from a text file in the home directory.
 * Reading takes a bounded part of the file into a string, splits it into lines and each line at
 * its first colon, and assigns the values through operator[]; an assignment that changes a text
 * reports to the owning config. Writing renders the whole text first, then puts it in place
 * through a temporary file and a rename. Both directions start from path(), whose empty result
 * means there is no file.
 */
#include "shell/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "platform/filepath.h"
#include "shell/shell_errors.h"

namespace orvane_admin {

namespace {

bool settings_blank(char c)
{
    // The cast matters: isspace() is undefined for a negative char, which bytes of UTF-8 text can
    // be.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool settings_control(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// Trailing white space off, then leading. A value of white space only
// stays, less the one blank that the written form puts after the colon,
// so that such a value (the empty one too) reads back as it was set.
std::string settings_trimmed(const std::string& raw)
{
    std::size_t end = raw.size();
    while (end > 0 && settings_blank(raw[end - 1]))
        --end;
    if (end == 0)
        return !raw.empty() && raw.front() == ' ' ? raw.substr(1) : raw;
    // Needs no bound: end > 0 means a character that is not blank stops the loop.
    std::size_t begin = 0;
    while (settings_blank(raw[begin]))
        ++begin;
    return raw.substr(begin, end - begin);
}

std::string settings_failure(const std::string& path, int error)
{
    return fmt::format("cannot write {}: {}", path, std::strerror(error));
}

} // namespace

config::value::value(std::string name, config& owner) : name_(std::move(name)), owner_(&owner) {}

config::value& config::value::operator=(const std::string& text)
{
    // An unset entry given an empty text still counts as a change, since it had no text at all.
    if (text_ && *text_ == text)
        return *this;
    text_ = text;
    owner_->new_value(*this);
    return *this;
}

config::config() : config(trel::filepath::user_home().str()) {}

config::config(std::string home) : home_(std::move(home))
{
    known_[default_user] = {"<user_id>"};
    known_[log_object_ids] = {"true", "false"};
}

config::value& config::operator[](const std::string& name)
{
    auto found = configured_.find(name);
    // Built in place with a pointer to this config. Map nodes don't move, so the returned
    // reference stays good until read() clears the map.
    if (found == configured_.end())
        found = configured_.try_emplace(name, name, *this).first;
    return found->second;
}

const config::value* config::find(const std::string& name) const
{
    const auto found = configured_.find(name);
    return found == configured_.end() ? nullptr : &found->second;
}

std::vector<std::string> config::all_variables() const
{
    std::vector<std::string> names;
    for (const auto& [name, allowed] : known_)
        names.push_back(name);
    return names;
}

void config::read(std::istream& in)
{
    configured_.clear();
    std::string line;
    while (std::getline(in, line)) {
        // Only the first colon splits: "a: b:c" gives the name "a" and the value "b:c". Of two
        // lines with one name, the later wins.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        (*this)[line.substr(0, colon)] = settings_trimmed(line.substr(colon + 1));
    }
}

std::string config::path() const
{
    if (home_.empty())
        return {};
    return home_ + "/" + trel_config_file;
}

void config::read_from_config_file()
{
    const std::string file = path();
    if (file.empty() || !trel::filepath(file).exists())
        return;
    // Settings are a few short lines: a device or a file of any size in
    // their place is read no further than the limit.
    std::string text;
    struct stat info {};
    // Anything but a regular file leaves the text empty, and read() then clears the settings.
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::ifstream in(file, std::ios::binary);
        text.resize(max_file_size);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // Cuts the buffer to the bytes really read; zero when the file did not open.
        text.resize(static_cast<std::size_t>(in.gcount()));
    }
    std::istringstream lines(text);
    read(lines);
}

void config::write(std::ostream& out) const
{
    for (const auto& [name, entry] : configured_)
        if (entry.is_set())
            out << fmt::format("{}: {}\n", name, entry.text());
}

void config::write_to_config_file() const
{
    const std::string file = path();
    if (file.empty())
        throw exception_with_message("cannot write " + trel_config_file + ": no home directory");
    std::ostringstream text;
    write(text);
    const std::string bytes = text.str();

    // mkstemp makes the file 0600 and never opens one that exists.
    std::string temporary = file + ".XXXXXX";
    // Made beside the target, so the rename stays within one file system.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw exception_with_message(settings_failure(file, errno));
    // Takes the error as an argument because close() and unlink() may change errno. It always
    // throws, so callers don't go on after it.
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw exception_with_message(settings_failure(file, error));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as EIO; otherwise the loop could spin without
        // progress.
        if (n <= 0)
            fail(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    // Forced out before the rename, so a crash can't leave the settings name on unwritten
    // contents.
    if (::fsync(fd) != 0)
        fail(errno);
    // Does not use fail(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw exception_with_message(settings_failure(file, error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw exception_with_message(settings_failure(file, error));
    }
}

bool config::acceptable_name(const std::string& name)
{
    for (const char c : name)
        if (c == ':' || settings_control(c))
            return false;
    return true;
}

bool config::acceptable_value(const std::string& text)
{
    // A colon is allowed here, unlike in names, because read() splits at the first one. A tab is
    // refused as a control character.
    for (const char c : text)
        if (settings_control(c))
            return false;
    return true;
}

} // namespace orvane_admin
