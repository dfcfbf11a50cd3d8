#pragma once
// A file layer for tests of crash safety, installed with file_io::install.
// It watches the files below one directory and passes every other call on.
// For the watched files it
//  - counts the writes and the changes (writes, forces, truncations,
//    creations, renames, removals);
//  - delivers one planned fault: a short write, EIO or ENOSPC at the k-th
//    write, or a crash after the k-th change (that write, when torn, only
//    partly done), after which every change fails with EIO as if the
//    process were gone;
//  - keeps what a power loss may leave: the contents each file had when it
//    was last forced, the names its directory had when that was last
//    forced, and the changes made since, in order.
// settle() then puts the files into the state the process's death (all
// that was written) or a power loss (what was forced, and of the rest
// nothing or any prefix per file and of the names) leaves behind. Forces of
// watched files are recorded, not passed on: the device is never forced.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file_io.h"

namespace trel {

class fault_file_io : public file_io {
public:
    enum class fault { none, short_write, eio, enospc, crash };

    struct plan {
        fault what = fault::none;
        // The counted call that gets the fault, from 1: the at-th write for
        // short writes, EIO and ENOSPC; the at-th change for a crash.
        std::uint64_t at = 0;
        // Only calls on paths containing this text count (empty: every watched one).
        std::string path_part;
        // EIO and ENOSPC: every later write fails as well (a full disk stays full).
        bool sticky = false;
        // A crash at a write lets only the first half of that write through.
        bool torn = false;
    };

    enum class loss {
        // Killed: the files keep everything that was written.
        process,
        // Power lost: only what was forced is kept.
        power_forced_only,
        // Power lost: what was forced, then of each file's later changes
        // and of the directory's later name changes a prefix (chosen from
        // the seed), the last write kept maybe only in part.
        power_prefix,
        // Power lost with the writes since the last force reaching the disk
        // in any order: each file keeps what was forced and any subset of
        // its later changes (a disk's cache without barriers).
        power_any,
    };

    // Watches the files below root (an existing directory); what they hold
    // now counts as forced.
    explicit fault_file_io(const directory& root);
    ~fault_file_io() override;
    fault_file_io(const fault_file_io&) = delete;
    fault_file_io& operator=(const fault_file_io&) = delete;

    void arm(const plan& p);
    // Room again on a full disk: writes go through from now on, and nothing
    // is armed.
    void room_again();
    // Calls seen so far on watched files.
    std::uint64_t writes() const;
    std::uint64_t changes() const;
    bool crashed() const;
    // Faults delivered (short writes, failed writes, the crash).
    std::uint64_t faults() const;

    // Rewrites the watched files as `how` leaves them. Call once the code
    // under test has closed its files. Afterwards the files count as forced
    // and nothing is crashed or armed.
    void settle(loss how, std::uint64_t seed = 0);

    int open(const char* path, int flags, mode_t mode) override;
    int close(int fd) override;
    ssize_t pwrite(int fd, const void* data, std::size_t n, off_t offset) override;
    ssize_t write(int fd, const void* data, std::size_t n) override;
    int fdatasync(int fd) override;
    int fsync(int fd) override;
    int ftruncate(int fd, off_t length) override;
    int truncate(const char* path, off_t length) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;

private:
    // A change of a file's contents: bytes written at an offset, or a new length.
    struct change {
        bool resize = false;
        std::uint64_t at = 0;
        std::string bytes;
    };
    struct inode {
        std::string forced;
        std::vector<change> pending;
    };
    // A change of a directory's names: a file made, renamed or removed.
    struct name_change {
        enum kind { made, renamed, removed } what = made;
        std::string dir;
        std::string path;
        std::string from;
        std::shared_ptr<inode> node;
    };
    struct open_file {
        std::string path;
        std::shared_ptr<inode> node; // none for a directory
    };

    bool watched(const std::string& path) const;
    std::shared_ptr<inode> node_of(const std::string& path);
    // Counts a change on path; true when the planned crash comes with it.
    bool count_change(const std::string& path);
    // Counts a write on path; answers the fault it gets (none, short, eio, enospc).
    fault count_write(const std::string& path);
    ssize_t do_write(int fd, const void* data, std::size_t n, off_t offset, bool positional);
    int fail(int error);
    void force_names(const std::string& dir);

    mutable std::mutex _m;
    std::string _root;
    plan _plan;
    std::uint64_t _writes = 0;
    std::uint64_t _changes = 0;
    std::uint64_t _planned_writes = 0;
    std::uint64_t _planned_changes = 0;
    std::uint64_t _faults = 0;
    bool _crashed = false;
    bool _full = false;
    int _full_error = 0;
    std::map<std::string, std::shared_ptr<inode>> _names;
    std::map<std::string, std::shared_ptr<inode>> _forced_names;
    std::vector<name_change> _name_changes;
    std::map<int, open_file> _open;
};

} // namespace trel
