#pragma once
// The file behind a file log output, written through its descriptor: each
// line goes out in one write call, so nothing waits in a buffer. The output
// that owns it serialises the writes. Failures are never raised: lines that
// cannot be written, or go to a file that could not be opened, are lost.

#include <string>
#include <string_view>

namespace trel {

class log_file {
public:
    enum class opened { yes, name_taken, failed };

    log_file() = default;
    log_file(const log_file&) = delete;
    log_file& operator=(const log_file&) = delete;
    ~log_file() { close(); }

    // Opens path for writing, truncating what is there.
    bool open_truncating(const std::string& path);
    // Creates path; never opens a file that already exists.
    opened create(const std::string& path);
    // Writes all of bytes, retrying short and interrupted writes; after a
    // failure the rest is lost.
    void write(std::string_view bytes);
    void close();

    bool is_open() const { return _fd >= 0; }

private:
    bool open(const std::string& path, int flags);

    int _fd = -1;
};

} // namespace trel
