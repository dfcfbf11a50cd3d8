#pragma once
// External merge sort of the entries of one bulk load.
//
// Entries are collected in a chunk of `chunk` entries; a full chunk is
// sorted and written to the run file as one run, run r at byte
// r * chunk * sizeof(T), each entry in its in-memory form. After the last
// entry the rest is sorted as the last run; when everything fit into one
// chunk it is never written and is read from memory. The runs are then read
// back through windows of `window` entries and merged: read() hands out the
// entries in order, the earlier run first among equal entries.
//
// The run file is created owner-only and truncated; every write is checked
// (exception_fix_run_file), and a read that comes back short raises
// std::runtime_error, so no stale byte is ever read as an entry.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "error/exception.h"
#include "platform/file_io.h"
#include "platform/filepath.h"
#include "platform/unbuffered_file.h"

namespace trel {

// The run file cannot be created or written.
class exception_fix_run_file : public exception {
public:
    explicit exception_fix_run_file(std::string text) : exception(std::move(text)) {}
};

// The run file of one load: created owner-only and empty, closed when the
// object goes; remove() deletes it.
class fix_run_file {
public:
    explicit fix_run_file(const filepath& path) : _path(path)
    {
        _fd = file_io::current().open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (_fd < 0)
            throw exception_fix_run_file(
                fmt::format("cannot create run file '{}': {}", path.str(), std::strerror(errno)));
    }
    fix_run_file(const fix_run_file&) = delete;
    fix_run_file& operator=(const fix_run_file&) = delete;
    ~fix_run_file() { close(); }

    const filepath& path() const { return _path; }

    void write(const void* data, std::size_t n, std::uint64_t offset)
    {
        const char* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < n) {
            std::int64_t w = platform_detail::pwrite_fd(_fd, p + done, std::streamsize(n - done),
                                                        std::streamoff(offset + done));
            if (w <= 0)
                throw exception_fix_run_file(fmt::format("cannot write run file '{}' at offset {}: {}", _path.str(),
                                                         offset + done,
                                                         w < 0 ? std::strerror(errno) : "nothing was written"));
            done += std::size_t(w);
        }
    }

    std::int64_t read(void* data, std::size_t n, std::uint64_t offset) const
    {
        return platform_detail::pread_fd(_fd, static_cast<char*>(data), std::streamsize(n), std::streamoff(offset));
    }

    void close()
    {
        if (_fd >= 0)
            file_io::current().close(_fd);
        _fd = -1;
    }

    // Closes and deletes the file; raises when it cannot be deleted.
    void remove()
    {
        close();
        if (file_io::current().unlink(_path.c_str()) != 0 && errno != ENOENT)
            throw exception_fix_run_file(
                fmt::format("cannot remove run file '{}': {}", _path.str(), std::strerror(errno)));
    }

private:
    filepath _path;
    int _fd = -1;
};

template <class T, class Less>
class merge_sort {
public:
    static constexpr std::size_t window = 4096;

    // expected: how many entries are likely to come (room is made for
    // them, up to a chunk, at once).
    merge_sort(fix_run_file& runs, Less less, std::size_t chunk, std::uint64_t expected = 0)
        : _runs(runs), _less(std::move(less)), _chunk(chunk)
    {
        _buffer.reserve(std::size_t(std::min<std::uint64_t>(expected, chunk)));
    }

    // Entries pushed so far.
    std::uint64_t size() const { return _written + _buffer.size(); }
    // Runs written to the file.
    std::size_t runs() const { return _buffers.size(); }

    void push(const T& e)
    {
        // A full chunk becomes a run when more entries follow it: a load of
        // one chunk never goes to the file.
        if (_buffer.size() == _chunk)
            write_run();
        if (_buffer.capacity() == 0)
            _buffer.reserve(_chunk);
        _buffer.push_back(e);
    }

    // After the last push: the rest becomes the last run (kept in memory
    // when it is the only one), and the merge is ready.
    void finish()
    {
        if (!_buffer.empty() && !_buffers.empty())
            write_run();
        if (_buffers.empty()) {
            std::sort(_buffer.begin(), _buffer.end(), _less);
            _in_memory = true;
        } else {
            std::vector<T>().swap(_buffer);
            for (std::size_t r = 0; r < _buffers.size(); ++r)
                if (_buffers[r].peek())
                    _heap.push_back(r);
            std::make_heap(_heap.begin(), _heap.end(), heap_order{this});
        }
    }

    // The next n entries in order, into out.
    void read(T* out, std::uint64_t n)
    {
        if (_in_memory) {
            if (_buffer.size() - _cursor < n)
                no_smallest();
            std::copy_n(_buffer.data() + _cursor, n, out);
            _cursor += n;
            return;
        }
        for (std::uint64_t k = 0; k < n; ++k)
            out[k] = read_smallest();
    }

    T read_smallest()
    {
        if (_heap.empty())
            no_smallest();
        std::pop_heap(_heap.begin(), _heap.end(), heap_order{this});
        disk_buffer& b = _buffers[_heap.back()];
        T e = b.current();
        b.advance();
        if (b.peek())
            std::push_heap(_heap.begin(), _heap.end(), heap_order{this});
        else
            _heap.pop_back();
        return e;
    }

private:
    // The reading side of one run.
    class disk_buffer {
    public:
        disk_buffer(fix_run_file& file, std::uint64_t begin, std::uint64_t end)
            : _file(&file), _next(begin), _end(end), _window(std::make_unique<T[]>(window))
        {
        }

        // True when an entry is there to take; refills an empty window.
        bool peek()
        {
            if (_index < _count)
                return true;
            if (_next >= _end)
                return false;
            std::uint64_t want = std::min<std::uint64_t>(_end - _next, window * sizeof(T));
            std::int64_t got = _file->read(_window.get(), want, _next);
            if (got <= 0 || std::uint64_t(got) % sizeof(T) != 0)
                throw std::runtime_error(
                    fmt::format("merge_sort::disk_buffer::peek(): failed pread, return value {}!", got));
            _next += std::uint64_t(got);
            _count = std::uint64_t(got) / sizeof(T);
            _index = 0;
            return true;
        }
        const T& current() const { return _window[_index]; }
        void advance() { ++_index; }

    private:
        fix_run_file* _file;
        std::uint64_t _next;
        std::uint64_t _end;
        std::unique_ptr<T[]> _window;
        std::uint64_t _index = 0;
        std::uint64_t _count = 0;
    };

    // A max-heap of runs whose top is the smallest current entry, the
    // earlier run first among equal ones.
    struct heap_order {
        merge_sort* s;
        bool operator()(std::size_t a, std::size_t b) const
        {
            const T& x = s->_buffers[a].current();
            const T& y = s->_buffers[b].current();
            if (s->_less(y, x))
                return true;
            if (s->_less(x, y))
                return false;
            return a > b;
        }
    };

    void write_run()
    {
        std::sort(_buffer.begin(), _buffer.end(), _less);
        const std::uint64_t begin = _written * sizeof(T);
        const std::uint64_t bytes = _buffer.size() * sizeof(T);
        _runs.write(_buffer.data(), bytes, begin);
        _buffers.emplace_back(_runs, begin, begin + bytes);
        _written += _buffer.size();
        _buffer.clear();
    }

    [[noreturn]] static void no_smallest()
    {
        throw std::runtime_error("merge_sort::read_smallest(): no smallest buffer found, check disk space or chunk size!");
    }

    fix_run_file& _runs;
    Less _less;
    std::size_t _chunk;
    std::vector<T> _buffer;
    // Entries of a load that fit one chunk are merged from memory.
    bool _in_memory = false;
    std::uint64_t _cursor = 0;
    std::uint64_t _written = 0;
    std::vector<disk_buffer> _buffers;
    std::vector<std::size_t> _heap;
};

} // namespace trel
