// The history file sits in the directory the shell starts in and may hold
// anything: loading it keeps the newest lines, at most a thousand, read
// from no more than the end of the file; no control character and no
// broken UTF-8 enters the history from it, and a line that was printable
// text comes back as it was. A file cut down is written anew with exactly
// the lines kept.
//
// Input: one byte, how many times the rest stands in the file (1, or a
// multiple of 128 up to 1,920, so that long files are met), then the bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "shell/terminal/command_history.h"

namespace history_file_fuzz {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

const std::string& file()
{
    static const std::string path = [] {
        std::string made = (std::filesystem::temp_directory_path() / "trel-history-file-XXXXXX").string();
        char* dir = made.data();
        if (!::mkdtemp(dir))
            broken("no temporary directory");
        static const std::string kept_dir = dir;
        std::atexit([] {
            ::unlink((kept_dir + "/.trel_history").c_str());
            ::rmdir(kept_dir.c_str());
        });
        return std::string(dir) + "/.trel_history";
    }();
    return path;
}

// Well-formed UTF-8 without control characters (C0, DEL, C1), by the
// encoding's own rules.
bool printable_text(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7f)
            return false;
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        std::uint32_t code = 0;
        if (b >= 0xc2 && b <= 0xdf) {
            n = 2;
            code = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            n = 3;
            code = b & 0x0f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            n = 4;
            code = b & 0x07;
        } else {
            return false;
        }
        if (i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xc0) != 0x80)
                return false;
            code = code << 6 | (c & 0x3f);
        }
        const std::uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || (code >= 0x80 && code <= 0x9f))
            return false;
        i += n;
    }
    return true;
}

bool plain_ascii(const std::string& s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

// The lines the rule says are loaded: those of the last bytes read, the
// first one dropped when the reading began inside it, the newest kept;
// `cut` when the file holds more than that.
std::vector<std::string> lines_kept(const std::string& bytes, bool& cut)
{
    const std::size_t limit = orvane_admin::command_history::max_load_bytes;
    const bool skipped = bytes.size() > limit;
    std::string text = skipped ? bytes.substr(bytes.size() - limit) : bytes;
    std::size_t start = 0;
    if (skipped) {
        const std::size_t feed = text.find('\n');
        start = feed == std::string::npos ? text.size() : feed + 1;
    }
    std::vector<std::string> lines;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::size_t most = orvane_admin::command_history::max_entries;
    cut = skipped || lines.size() > most;
    if (lines.size() > most)
        lines.erase(lines.begin(), lines.end() - std::ptrdiff_t(most));
    return lines;
}

} // namespace history_file_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace history_file_fuzz;
    if (size == 0)
        return 0;
    const std::size_t times = data[0] % 16 == 0 ? 1 : std::size_t(data[0] % 16) * 128;
    const std::string piece(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string bytes;
    for (std::size_t i = 0; i < times && bytes.size() < (std::size_t(2) << 20); ++i)
        bytes += piece;
    ::unlink(file().c_str());
    {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    bool cut = false;
    const std::vector<std::string> expected = lines_kept(bytes, cut);
    std::vector<std::string> loaded;
    {
        orvane_admin::command_history history(file());
        history.load_history();
        loaded = history.entries();
    }
    if (loaded.size() != expected.size())
        broken("not the lines the file's end holds");
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (!printable_text(loaded[i]))
            broken("a control character or broken UTF-8 entered the history");
        if (plain_ascii(expected[i]) && loaded[i] != expected[i])
            broken("a printable line changed");
    }
    // A file cut down holds the lines kept; any other is left as it was.
    std::string now;
    {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        now = text.str();
    }
    std::string written;
    for (const std::string& line : loaded)
        written += line + '\n';
    if (now != (cut ? written : bytes))
        broken(cut ? "a file cut down does not hold the lines kept" : "a file that was not cut down changed");
    // Loaded again, the same lines come back.
    orvane_admin::command_history again(file());
    again.load_history();
    if (again.entries() != loaded)
        broken("loaded again, the history differs");
    return 0;
}
