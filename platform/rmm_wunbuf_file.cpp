/*
 * Keeps one descriptor, owned by the write stream, and a shared mapping of the same file that a
 * memory stream reads. Each constructor first opens the file by building the write stream, then
 * maps either the measured or the given length. The address, the mapped length and the read
 * stream's range change together in map and unmap, so base(), mapped_size() and in() describe the
 * same range. The positional calls go to the descriptor and leave both streams alone.
 */
#include "platform/rmm_wunbuf_file.h"

#include <cerrno>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/memstream.h"
#include "platform/unbuffered_file.h"
#include "platform/unbuffstream.h"

namespace trel {

struct rmm_wunbuf_file::impl {
    filepath path;
    streamtools::unbuffstream write;
    streamtools::imemstream read{nullptr, 0};
    std::uint64_t mapped_length = 0;
    void* address = nullptr;

    explicit impl(const filepath& p) : path(p), write(p.str()) {}
    ~impl() { unmap(); }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    // Expects nothing to be mapped: it overwrites `address` without releasing it, which is why
    // remap() unmaps first. A failed mmap throws before any member changes, leaving the empty
    // state.
    void map(std::uint64_t length)
    {
        // The platform refuses an empty mapping; an empty file is an empty range.
        if (length > 0) {
            void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, write.fd(), 0);
            if (at == MAP_FAILED)
                throw std::runtime_error(platform_detail::error_text(errno) + " " + path.str());
            address = at;
        }
        mapped_length = length;
        read.reset(static_cast<const char*>(address), length);
        read.clear();
    }

    void map()
    {
        // Measures the length by seeking, so the write position is left at the end of the file.
        std::streamoff end = write.rdbuf()->pubseekoff(0, std::ios_base::end, std::ios_base::out);
        if (end < 0)
            throw std::runtime_error(platform_detail::error_text(errno) + " " + path.str());
        map(static_cast<std::uint64_t>(end));
    }

    // munmap needs the length that was mapped, so the length is cleared only afterwards. The read
    // stream is emptied too, or it would still point at released pages. A second call finds a null
    // address and releases nothing.
    void unmap()
    {
        if (address)
            ::munmap(address, mapped_length);
        address = nullptr;
        mapped_length = 0;
        read.reset(nullptr, 0);
    }

    void remap(std::uint64_t length)
    {
        // Pointers taken from base() earlier are dead from here on, even when the length stays the
        // same.
        unmap();
        map(length);
    }
};

rmm_wunbuf_file::rmm_wunbuf_file(const filepath& path) : impl_(std::make_unique<impl>(path)) { impl_->map(); }

rmm_wunbuf_file::rmm_wunbuf_file(const filepath& path, std::uint64_t length) : impl_(std::make_unique<impl>(path))
{
    impl_->map(length);
}

rmm_wunbuf_file::rmm_wunbuf_file(const directory& dir, const filepath& path) : rmm_wunbuf_file(filepath(dir, path)) {}

rmm_wunbuf_file::rmm_wunbuf_file(const directory& dir, const filepath& path, std::uint64_t length)
    : rmm_wunbuf_file(filepath(dir, path), length)
{
}

// Defined here because unique_ptr can delete impl only where the type is complete.
rmm_wunbuf_file::~rmm_wunbuf_file() = default;

bool rmm_wunbuf_file::exist() const { return impl_->path.exists(); }

directory rmm_wunbuf_file::parent() const { return directory(impl_->path.parent()); }

filepath rmm_wunbuf_file::path() const { return impl_->path; }

std::streampos rmm_wunbuf_file::size() const
{
    struct stat st;
    if (::fstat(impl_->write.fd(), &st) != 0)
        return std::streampos(std::streamoff(-1));
    return std::streampos(std::streamoff(st.st_size));
}

void rmm_wunbuf_file::sync()
{
    if (impl_->write.rdbuf()->pubsync() != 0)
        impl_->write.setstate(std::ios_base::badbit);
    platform_detail::force_data(impl_->write.fd(), impl_->path);
}

std::ostream& rmm_wunbuf_file::wbegin(std::streamoff offset)
{
    impl_->write.clear();
    return impl_->write.seekp(offset, std::ios_base::beg);
}

std::ostream& rmm_wunbuf_file::wend(std::streamoff offset)
{
    impl_->write.clear();
    return impl_->write.seekp(offset, std::ios_base::end);
}

std::istream& rmm_wunbuf_file::rbegin(std::streamoff offset)
{
    impl_->read.clear();
    return impl_->read.seekg(offset, std::ios_base::beg);
}

std::istream& rmm_wunbuf_file::rend(std::streamoff offset)
{
    // A read that hit the end leaves the fail bit set, and seekg does nothing while it is set. The
    // offset counts from the end of the mapping, not of the file: with a 4,096-byte window over a
    // 100-byte file, rend(-8) stands at 4,088.
    impl_->read.clear();
    return impl_->read.seekg(offset, std::ios_base::end);
}

std::ostream& rmm_wunbuf_file::out() { return impl_->write; }

std::istream& rmm_wunbuf_file::in() { return impl_->read; }

std::int64_t rmm_wunbuf_file::pwrite(const char* data, std::streamsize n, std::streampos position) const
{
    return platform_detail::pwrite_fd(impl_->write.fd(), data, n, position);
}

std::int64_t rmm_wunbuf_file::pread(char* buffer, std::streamsize n, std::streampos position) const
{
    return platform_detail::pread_fd(impl_->write.fd(), buffer, n, position);
}

const char* rmm_wunbuf_file::base() const { return static_cast<const char*>(impl_->address); }

std::uint64_t rmm_wunbuf_file::mapped_size() const { return impl_->mapped_length; }

void rmm_wunbuf_file::remap(std::uint64_t length) { impl_->remap(length); }

} // namespace trel
