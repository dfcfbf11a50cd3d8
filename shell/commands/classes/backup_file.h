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
#include <stdexcept>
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
    // Forces the file and gives it the target's name: replacing a regular
    // file of that name when `replace`, else refusing to when one appeared
    // meanwhile; never replacing anything else that appeared there.
    void publish(bool replace);

    const std::string& temporary() const { return temporary_; }

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
};

// Creates the directory and its missing ancestors, each with mode 0700.
void make_private_directories(const std::string& path);

// A value of backup or restore that cannot be used (an empty file name,
// directory or prefix): reported in one line, before anything is made.
class unusable_backup_value : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// std::runtime_error unless a backup may be written at the target: what is
// there is refused when it is no regular file (a directory, a symbolic
// link, a device, a FIFO, a socket: a link is never followed), and a
// regular file unless `replace`.
void check_backup_target(const std::string& target, bool replace);

// std::runtime_error unless the "--directory" value can hold backups: a
// directory, a link to one, or nothing yet.
void check_backup_directory(const std::string& directory);

} // namespace orvane_admin
