/*
 * Writes a backup under a temporary name and gives it the final one only when its content is on
 * the device. A backup_file goes through construction, write and publish in that order; its
 * descriptor and temporary name record what the destructor still has to undo. descriptor_buffer
 * carries the stream's bytes to the descriptor and keeps the system's error for the message. The
 * free functions vet a target or directory beforehand, and publish repeats the target check
 * because the entry may have changed meanwhile.
 */
#include "shell/commands/classes/backup_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "client/backup_checks.h"

namespace orvane_admin {

namespace {

std::string reason(int error) { return std::strerror(error); }

// A buffer that writes to a descriptor and keeps the reason of the first
// failed write.
class descriptor_buffer : public std::streambuf {
public:
    explicit descriptor_buffer(int fd) : fd_(fd) { setp(bytes_.data(), bytes_.data() + bytes_.size()); }
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override
    {
        if (!drain())
            return traits_type::eof();
        // A successful drain has reset the write position, so there is room for the character that
        // did not fit. An end-of-file argument means there is no character to store, and not_eof
        // turns it into a value that does not read as failure.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain()
    {
        // The first error sticks: later calls fail without writing, so nothing is appended after a
        // gap and error() keeps the original reason.
        if (error_)
            return false;
        const char* from = pbase();
        while (from < pptr()) {
            // A write may take fewer bytes than offered: if 40000 of 65536 are taken, the next
            // round offers the other 25536. A call interrupted by a signal is simply repeated.
            const ssize_t n = ::write(fd_, from, static_cast<std::size_t>(pptr() - from));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A result of 0 sets no errno, so EIO stands in; a nonzero error_ is what marks
                // the failure for the later checks.
                error_ = n < 0 ? errno : EIO;
                return false;
            }
            from += n;
        }
        setp(bytes_.data(), bytes_.data() + bytes_.size());
        return true;
    }

    int fd_;
    int error_ = 0;
    std::array<char, 1 << 16> bytes_{};
};

std::string existing_file_message(const std::string& target)
{
    return fmt::format("Path '{}' is an existing regular file, use --overwrite to force overwrite.", target);
}

std::string directory_of(const std::string& target)
{
    // "/var/b/x.trel" gives "/var/b"; a bare "x.trel" has an empty parent and gives ".", which can
    // be opened as a directory.
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

void force_directory(const std::string& directory)
{
    // Forcing the directory makes the new name itself durable, not just the file's content.
    // Failures are ignored here, since the file already has its final name by then.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

backup_file::backup_file(std::string target) : target_(std::move(target))
{
    const std::filesystem::path path(target_);
    // For "/var/b/x.trel" the pattern is "/var/b/.x.trel.XXXXXX". The file must lie in the
    // target's own directory because rename and link do not work across file systems.
    std::string pattern =
        (std::filesystem::path(directory_of(target_)) / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp overwrites the six X in place, so it needs a writable, null-terminated array.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file exclusively, with mode 0600.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error(fmt::format("Cannot create a file beside '{}': {}", target_, reason(errno)));
    temporary_ = name.data();
}

// After a completed publish both conditions are false and nothing happens; after a failure or
// without a publish, the temporary file is removed.
backup_file::~backup_file()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

void backup_file::write(const std::function<void(std::ostream&)>& writer)
{
    descriptor_buffer buffer(fd_);
    std::ostream stream(&buffer);
    // With badbit throwing, a failed write ends the writer at once instead of letting it produce
    // the rest of the backup for nothing.
    stream.exceptions(std::ios_base::badbit);
    const auto failed = [&] {
        return std::runtime_error(fmt::format("Cannot write '{}': {}", temporary_, reason(buffer.error())));
    };
    try {
        writer(stream);
        // The buffer does not drain itself on destruction, so without this flush up to 65536 bytes
        // at the end would be missing.
        stream.flush();
    } catch (const std::ios_base::failure&) {
        // Only a failure with a recorded system error is reworded; a stream failure of other
        // origin passes through unchanged.
        if (buffer.error())
            throw failed();
        throw;
    }
    // Covers a writer that swallowed the stream's exception: flushing a stream already marked bad
    // does not throw, but the buffer still knows the error.
    if (buffer.error())
        throw failed();
}

void backup_file::publish(bool replace)
{
    // Must come before the rename or link; otherwise a crash could leave the final name on
    // incomplete content.
    if (::fsync(fd_) != 0)
        throw std::runtime_error(fmt::format("Cannot force '{}': {}", temporary_, reason(errno)));
    const int closed = ::close(fd_);
    // Cleared before the result is looked at, so that the destructor does not close the same
    // number again after a failed close.
    fd_ = -1;
    if (closed != 0)
        throw std::runtime_error(fmt::format("Cannot close '{}': {}", temporary_, reason(errno)));
    // What appeared at the target meanwhile is looked at again: a rename
    // replaces anything but a directory.
    check_backup_target(target_, true);
    if (replace) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            throw std::runtime_error(
                fmt::format("Cannot rename '{}' to '{}': {}", temporary_, target_, reason(errno)));
    } else {
        // A second name, which the system refuses when the target exists.
        if (::link(temporary_.c_str(), target_.c_str()) != 0) {
            if (errno == EEXIST) {
                // Passing true makes this throw only for something other than a regular file, with
                // a message naming its kind; a regular file falls through to the hint about
                // --overwrite.
                check_backup_target(target_, true);
                throw std::runtime_error(existing_file_message(target_));
            }
            throw std::runtime_error(fmt::format("Cannot name '{}' '{}': {}", temporary_, target_, reason(errno)));
        }
        ::unlink(temporary_.c_str());
    }
    // From here on the destructor has no name left to unlink.
    temporary_.clear();
    force_directory(directory_of(target_));
}

void make_private_directories(const std::string& path)
{
    std::filesystem::path made;
    // "/var/b/x" is walked as "/", "var", "b", "x", with `made` growing to "/var", "/var/b" and
    // "/var/b/x". The root is skipped, as is the empty part that a trailing slash produces.
    for (const std::filesystem::path& part : std::filesystem::path(path)) {
        made /= part;
        if (part.empty() || part == made.root_path())
            continue;
        if (::mkdir(made.c_str(), 0700) != 0) {
            // Saved at once because the is_directory call below may change errno. An existing
            // directory counts as success, even one that another process has just made.
            const int error = errno;
            if (error == EEXIST && std::filesystem::is_directory(made))
                continue;
            throw std::runtime_error(fmt::format("Cannot create directory '{}': {}", made.string(), reason(error)));
        }
    }
}

void check_backup_target(const std::string& target, bool replace)
{
    const std::string kind = trel::non_regular_entry(target);
    if (kind == "a directory")
        throw std::runtime_error(fmt::format(
            "Path '{}' is an existing directory, use --directory to generate a file name in a specific directory.",
            target));
    if (!kind.empty())
        throw std::runtime_error(
            fmt::format("Path '{}' is {}, not a regular file: a backup never replaces it.", target, kind));
    // `replace` lifts only this last refusal; the kinds rejected above are refused with or without
    // it.
    if (!replace && std::filesystem::is_regular_file(std::filesystem::symlink_status(target)))
        throw std::runtime_error(existing_file_message(target));
}

void check_backup_directory(const std::string& directory)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(directory, error);
    if (std::filesystem::is_regular_file(status))
        throw std::runtime_error(fmt::format(
            "Path '{}' is an existing regular file, use --file with --overwrite to force overwrite.", directory));
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
        throw std::runtime_error(
            fmt::format("Path '{}' is {}, not a directory.", directory, trel::non_regular_entry(directory)));
    // status follows links and so reports a dangling link as missing; symlink_status looks at the
    // link itself and tells it from a path that is really free.
    if (!std::filesystem::exists(status) && std::filesystem::is_symlink(std::filesystem::symlink_status(directory, error)))
        throw std::runtime_error(fmt::format("Path '{}' is a symbolic link to nothing.", directory));
}

} // namespace orvane_admin
