#include "platform/directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"

namespace trel {

directory::exception_dir_pathnotfound::exception_dir_pathnotfound(const filepath& path)
    : exception_file_path_error("Path not found", path)
{
}
directory::exception_dir_pathnotfound::~exception_dir_pathnotfound() = default;

directory::exception_dir_pathexist::exception_dir_pathexist(const filepath& path)
    : exception_file_path_error("Path exist", path)
{
}
directory::exception_dir_pathexist::~exception_dir_pathexist() = default;

directory::exception_dir_unknownerror::~exception_dir_unknownerror() = default;

directory::directory(filepath path) : path_(std::move(path)) {}
directory::directory(const std::string& text) : path_(text) {}
directory::directory(const char* text) : path_(text) {}
directory::directory(const directory& dir, const filepath& path) : path_(dir.path_ + path) {}
directory::directory(const directory& dir, const std::string& text) : path_(dir.path_ + filepath(text)) {}
directory::directory(const directory& dir, const char* text) : path_(dir.path_ + filepath(text)) {}

void directory::mkdir(bool with_parents) const
{
    if (with_parents) {
        directory up = parent();
        // Only "/" is its own parent, and it always exists; the check keeps a
        // strange path from recursing for ever.
        if (!up.path_.empty() && up.path_ != path_ && !up.exists())
            up.mkdir(true);
    }
    // The mode is reduced by the process's file-creation mask; no set-id or
    // sticky bit, which mean nothing on a private directory.
    if (::mkdir(path_.c_str(), 0777) == 0)
        return;
    switch (errno) {
    case ENOENT:
        throw exception_dir_pathnotfound(path_);
    case EEXIST:
        throw exception_dir_pathexist(path_);
    default:
        throw exception_dir_unknownerror();
    }
}

int directory::mkcwd() const { return ::chdir(path_.c_str()); }

void directory::sync() const
{
    file_io& io = file_io::current();
    int fd = io.open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        throw filepath::exception_file_path_error(platform_detail::error_text(errno), path_);
    int rc = io.fsync(fd);
    int saved = errno;
    io.close(fd);
    if (rc != 0)
        throw filepath::exception_file_path_error(platform_detail::error_text(saved), path_);
}

directory directory::cwd()
{
    std::unique_ptr<char, decltype(&std::free)> text(::getcwd(nullptr, 0), &std::free);
    if (!text)
        return {};
    return directory(text.get());
}

directory directory::home() { return directory(filepath::user_home()); }

directory::iterator directory::begin() const { return iterator(*this); }

directory::iterator directory::end() const { return iterator(); }

// The listed directory's path is kept by value, so an iterator stays valid
// when the directory value it came from is gone.
struct directory::iterator::state {
    directory dir;
    DIR* stream = nullptr;
    std::string name;  // the current entry
    long position = 0; // stream position just before the current entry

    explicit state(directory d) : dir(std::move(d)) {}
    ~state()
    {
        if (stream)
            ::closedir(stream);
    }
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    bool open()
    {
        stream = ::opendir(dir.c_str());
        return stream != nullptr;
    }

    // Reads up to the next entry other than "." and ".."; false at the end.
    bool advance()
    {
        for (;;) {
            long before = ::telldir(stream);
            errno = 0;
            const dirent* entry = ::readdir(stream);
            if (!entry)
                return false;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            position = before;
            name = entry->d_name;
            return true;
        }
    }

    // Stands this fresh stream at the entry `name` of another stream.
    bool seek_to(long where, const std::string& wanted)
    {
        ::seekdir(stream, where);
        if (advance() && name == wanted)
            return true;
        // The stream positions did not agree; find the entry by name.
        ::rewinddir(stream);
        while (advance())
            if (name == wanted)
                return true;
        return false;
    }
};

directory::iterator::iterator() = default;

directory::iterator::iterator(const directory& dir) : state_(std::make_unique<state>(dir))
{
    if (!state_->open() || !state_->advance())
        state_.reset();
}

directory::iterator::iterator(const iterator& other)
{
    if (!other.state_)
        return;
    state_ = std::make_unique<state>(other.state_->dir);
    if (!state_->open() || !state_->seek_to(other.state_->position, other.state_->name))
        state_.reset();
}

directory::iterator::iterator(iterator&& other) noexcept = default;

directory::iterator& directory::iterator::operator=(const iterator& other)
{
    if (this != &other) {
        state_.reset();
        iterator copy(other);
        state_ = std::move(copy.state_);
    }
    return *this;
}

directory::iterator& directory::iterator::operator=(iterator&& other) noexcept
{
    if (this != &other)
        state_ = std::move(other.state_);
    return *this;
}

directory::iterator::~iterator() = default;

filepath directory::iterator::operator*() const { return filepath(state_->dir, state_->name); }

directory::iterator& directory::iterator::operator++()
{
    if (state_ && !state_->advance())
        state_.reset();
    return *this;
}

bool directory::iterator::operator==(const iterator& other) const
{
    if (!state_ || !other.state_)
        return !state_ && !other.state_;
    return **this == *other;
}

} // namespace trel
