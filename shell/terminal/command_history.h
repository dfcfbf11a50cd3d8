#pragma once
// The lines typed at the prompt, oldest first, kept in memory and appended to
// a history file (".trel_history" in the directory the shell starts in).
// Password values are masked before a line is kept. The file is private to
// its owner (0600) and is never reached through a link: when the name is a
// link, a device, a pipe or someone else's file, the history lives in memory
// only. Shells started in one directory append to one file without locking;
// each sees the entries present when it loaded plus its own.

#include <cstddef>
#include <string>
#include <vector>

namespace orvane_admin {

class command_history {
public:
    static constexpr const char* default_file_name = ".trel_history";

    // Opens the file for appending, creating it if missing.
    explicit command_history(std::string path = default_file_name);
    ~command_history();
    command_history(const command_history&) = delete;
    command_history& operator=(const command_history&) = delete;

    // Appends every line of the file, empty ones included, to the entries.
    // A missing or unusable file adds nothing.
    void load_history();

    // Records a finished line: masked, control characters and broken UTF-8
    // as '?', and left out when it equals the entry recorded just before
    // it. Each recorded line reaches the file at once.
    void make_history(const std::string& line);

    const std::vector<std::string>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    const std::string& operator[](std::size_t i) const { return entries_[i]; }

    // Whether recorded lines reach the file.
    bool writes_file() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    std::vector<std::string> entries_;
};

} // namespace orvane_admin
