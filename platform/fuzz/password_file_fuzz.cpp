// Password files are named by users and may hold anything: the first line
// is read no further than its bound, whatever follows, and what is read is
// the text before the first line feed (without a carriage return that ends
// it), or nothing when that text is longer than the bound. Read from a
// stream, nothing past the line feed is taken.
//
// Input: one byte, the bound (0 to 255), then the file's bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/first_line.h"

namespace password_file_fuzz {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// A file of the process's own for the inputs.
const std::string& file()
{
    static const std::string path = [] {
        std::string made = (std::filesystem::temp_directory_path() / "trel-password-file-XXXXXX").string();
        char* dir = made.data();
        if (!::mkdtemp(dir))
            broken("no temporary directory");
        static const std::string kept_dir = dir;
        std::atexit([] {
            ::unlink((kept_dir + "/password").c_str());
            ::rmdir(kept_dir.c_str());
        });
        return std::string(dir) + "/password";
    }();
    return path;
}

} // namespace password_file_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace password_file_fuzz;
    if (size == 0)
        return 0;
    const std::size_t limit = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // What the rule says the line is.
    const std::size_t feed = bytes.find('\n');
    std::string expected = bytes.substr(0, feed);
    const bool too_long = expected.size() > limit;
    if (!expected.empty() && expected.back() == '\r')
        expected.pop_back();

    const trel::first_line_read got = trel::first_line_of_file(file(), limit);
    if (too_long) {
        if (got.line || got.why.empty())
            broken("a line past the bound was taken, or refused without a word");
    } else {
        if (!got.line || *got.line != expected)
            broken("the first line was not read as it stands");
        if (got.empty != bytes.empty())
            broken("an empty file was not told apart");
    }

    // From a stream: what follows the line stays there.
    int fds[2];
    if (::pipe(fds) != 0)
        broken("no pipe");
    const std::string sent = bytes.substr(0, 4096);
    if (::write(fds[1], sent.data(), sent.size()) != ssize_t(sent.size()))
        broken("the pipe took less");
    ::close(fds[1]);
    const trel::first_line_read streamed = trel::first_line(fds[0], limit);
    std::string rest;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        rest.append(buffer, std::size_t(n));
    ::close(fds[0]);
    const std::size_t sent_feed = sent.find('\n');
    if (streamed.line) {
        const std::string left = sent_feed == std::string::npos ? std::string() : sent.substr(sent_feed + 1);
        if (rest != left)
            broken("bytes past the line were taken from the stream");
    } else if (rest.size() + limit + 1 != sent.size()) {
        // Refused: it took the bound and one byte more, no further.
        broken("a refused line took other than its bound and one byte");
    }
    return 0;
}
