#pragma once
// The lines typed at the prompt, oldest first, kept in memory and appended to
// a history file (".trel_history" in the directory the shell starts in).
// Password values are masked before a line is kept. The file is private to
// its owner (0600) and is never reached through a link: when the name is a
// link, a directory, a device, a pipe, someone else's file or a file that
// cannot be opened, the history lives in memory only, and problem() says
// why (once, for the shell to warn of it).
//
// The history keeps the newest max_entries lines: loading reads at most the
// last max_load_bytes of the file, and a file that holds more than is kept
// is written anew with the lines kept (beside it, then renamed into place),
// so that it never grows beyond what one session adds to the limit. Shells
// started in one directory append to one file without locking; each sees
// the entries present when it loaded plus its own, and lines another shell
// appends while this one cuts the file down may be lost.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvane_admin {

class command_history {
public:
    static constexpr const char* default_file_name = ".trel_history";
    // The most lines kept, in memory and in the file.
    static constexpr std::size_t max_entries = 1000;
    // The most bytes read from the end of the file when it is loaded.
    static constexpr std::size_t max_load_bytes = 1 << 20;

    // Opens the file for appending, creating it if missing.
    explicit command_history(std::string path = default_file_name);
    ~command_history();
    command_history(const command_history&) = delete;
    command_history& operator=(const command_history&) = delete;

    // Appends the newest lines of the file, empty ones included, to the
    // entries (control characters and broken UTF-8 as '?', as a recorded
    // line), and cuts a file longer than that down to them. A missing or
    // unusable file adds nothing.
    void load_history();

    // Records a finished line: masked, control characters and broken UTF-8
    // as '?', and left out when it equals the entry recorded just before
    // it. Each recorded line reaches the file at once; a write that fails
    // leaves the file alone from then on.
    void make_history(const std::string& line);

    const std::vector<std::string>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    const std::string& operator[](std::size_t i) const { return entries_[i]; }

    // Whether recorded lines reach the file.
    bool writes_file() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Why the file is not used, the first time it is asked after the file
    // became unusable; none otherwise.
    std::optional<std::string> take_problem();

private:
    void note_problem(const std::string& why);
    // Writes the kept entries as the whole file.
    void write_anew();
    void keep_newest();

    std::string path_;
    int fd_ = -1;
    std::vector<std::string> entries_;
    std::string problem_;
    bool problem_told_ = false;
};

} // namespace orvane_admin
