#pragma once
// Where a backup is written before it takes its name: a fresh file of mode
// 0600 beside the target (a backup holds every object of its database, on
// the server's own database every user's password hash), written, forced to
// the device and only then renamed into place. Until then a file of the
// target's name stays as it was; a backup that fails or is abandoned leaves
// no file under that name, and its temporary file is removed (a killed
// process leaves it, under its own name).

#include <functional>
#include <iosfwd>
#include <string>

namespace orvane_admin {

class backup_file {
public:
    // Creates the temporary file in the target's directory.
    explicit backup_file(std::string target);
    ~backup_file();
    backup_file(const backup_file&) = delete;
    backup_file& operator=(const backup_file&) = delete;

    // Runs the writer on a stream into the temporary file; a failed write
    // (a full disk, a file size limit) ends it with the system's reason.
    void write(const std::function<void(std::ostream&)>& writer);
    // Forces the file and gives it the target's name: replacing a file of
    // that name when `replace`, else refusing to when one appeared meanwhile.
    void publish(bool replace);

    const std::string& temporary() const { return temporary_; }

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

// Creates the directory and its missing ancestors, each with mode 0700.
void make_private_directories(const std::string& path);

} // namespace orvane_admin
