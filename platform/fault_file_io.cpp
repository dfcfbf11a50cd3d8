/*
 * Carries out file calls for real while keeping a second, in-memory account of what would survive
 * a power loss. A path or descriptor is first matched against the watched root; a watched change
 * is then done through the base class, queued on its inode or in the list of name changes, and
 * counted, which may set off the planned crash. Forcing moves queued changes into the forced
 * state, and settle() builds the surviving files from both and starts afresh. One non-recursive
 * mutex guards all of this, so the private helpers expect it to be held already.
 */
#include "platform/fault_file_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace trel {

namespace {

namespace fs = std::filesystem;

// Gives each file one spelling, because paths serve as map keys and are compared as text. With
// working directory /w, "x/../d/" becomes "/w/d". Symbolic links are not resolved.
std::string fault_normal_path(const std::string& path)
{
    fs::path p(path);
    if (p.is_relative())
        p = fs::current_path() / p;
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string fault_parent_of(const std::string& path) { return fs::path(path).parent_path().string(); }

std::string fault_contents_of(const std::string& path)
{
    // Whole, not a character at a time: the crash tests copy files at every change.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Replays one recorded change on a copy of the contents. A write past the end fills the gap with
// zeros, as a file would: 2 bytes at offset 5 of a 3-byte file make 7 bytes, with bytes 3 and 4
// zero.
template <class Change>
void apply_change(std::string& content, const Change& c)
{
    if (c.resize) {
        content.resize(c.at, '\0');
        return;
    }
    if (content.size() < c.at + c.bytes.size())
        content.resize(c.at + c.bytes.size(), '\0');
    std::copy(c.bytes.begin(), c.bytes.end(), content.begin() + std::ptrdiff_t(c.at));
}

} // namespace

fault_file_io::fault_file_io(const directory& root) : _root(fault_normal_path(root.str()))
{
    if (!fs::is_directory(_root))
        throw std::runtime_error("fault_file_io: no directory " + _root);
    for (const auto& e : fs::recursive_directory_iterator(_root)) {
        if (!e.is_regular_file())
            continue;
        auto node = std::make_shared<inode>();
        node->forced = fault_contents_of(e.path().string());
        const std::string path = fault_normal_path(e.path().string());
        // Both maps share one inode, so the file's name and contents start out as forced.
        _names[path] = node;
        _forced_names[path] = node;
    }
}

fault_file_io::~fault_file_io() = default;

void fault_file_io::arm(const plan& p)
{
    std::lock_guard l(_m);
    _plan = p;
    // The plan counts from the moment of arming: at = 3 after ten matching writes hits the
    // thirteenth. The totals, _crashed and _full are left as they are.
    _planned_writes = 0;
    _planned_changes = 0;
}

void fault_file_io::room_again()
{
    std::lock_guard l(_m);
    _full = false;
    _plan = plan{};
}

std::uint64_t fault_file_io::writes() const
{
    std::lock_guard l(_m);
    return _writes;
}

std::uint64_t fault_file_io::changes() const
{
    std::lock_guard l(_m);
    return _changes;
}

bool fault_file_io::crashed() const
{
    std::lock_guard l(_m);
    return _crashed;
}

std::uint64_t fault_file_io::faults() const
{
    std::lock_guard l(_m);
    return _faults;
}

bool fault_file_io::watched(const std::string& path) const
{
    // The character after the root must be a slash, so that with root /t/db the path /t/db2 is not
    // taken as watched.
    return path == _root ||
           (path.size() > _root.size() && path.compare(0, _root.size(), _root) == 0 && path[_root.size()] == '/');
}

std::shared_ptr<fault_file_io::inode> fault_file_io::node_of(const std::string& path)
{
    auto it = _names.find(path);
    if (it != _names.end())
        return it->second;
    // A file made behind the layer's back: taken as forced as it is.
    auto node = std::make_shared<inode>();
    node->forced = fault_contents_of(path);
    _names[path] = node;
    _forced_names[path] = node;
    return node;
}

// The total goes up for each change, the planned count only under a crash plan and for a matching
// path. Callers set _crashed themselves, after the change has been recorded. As counting starts at
// 1, at = 0 brings no crash.
bool fault_file_io::count_change(const std::string& path)
{
    ++_changes;
    if (_plan.what != fault::crash || path.find(_plan.path_part) == std::string::npos)
        return false;
    return ++_planned_changes == _plan.at;
}

fault_file_io::fault fault_file_io::count_write(const std::string& path)
{
    ++_writes;
    // Checked before the plan and without looking at path_part: once a sticky fault has struck,
    // writes to every watched file fail until room_again() or settle().
    if (_full)
        return _full_error == ENOSPC ? fault::enospc : fault::eio;
    const fault f = _plan.what;
    if (f != fault::short_write && f != fault::eio && f != fault::enospc)
        return fault::none;
    if (path.find(_plan.path_part) == std::string::npos || ++_planned_writes != _plan.at)
        return fault::none;
    if (_plan.sticky && f != fault::short_write) {
        _full = true;
        _full_error = f == fault::enospc ? ENOSPC : EIO;
    }
    return f;
}

// Reports failure as the system calls do, so callers can read errno as usual.
int fault_file_io::fail(int error)
{
    errno = error;
    return -1;
}

int fault_file_io::open(const char* path, int flags, mode_t mode)
{
    const std::string p = fault_normal_path(path);
    std::lock_guard l(_m);
    if (!watched(p))
        return file_io::open(path, flags, mode);
    struct stat st;
    // Must be asked before the real open, which may itself create or cut the file.
    const bool existed = ::stat(p.c_str(), &st) == 0;
    const bool directory = existed && S_ISDIR(st.st_mode);
    const bool makes = !existed && (flags & O_CREAT);
    const bool cuts = existed && !directory && (flags & O_TRUNC) && st.st_size > 0;
    // After a crash only opens that would change something are refused; existing files can still
    // be opened for reading.
    if (_crashed && (makes || cuts))
        return fail(EIO);
    const int fd = file_io::open(path, flags, mode);
    if (fd < 0)
        return fd;
    if (directory || (flags & O_DIRECTORY)) {
        // The null inode marks a directory: writes to it pass straight through, and a force
        // settles names instead of contents.
        _open[fd] = open_file{p, nullptr};
        return fd;
    }
    std::shared_ptr<inode> node;
    bool crash = false;
    if (makes) {
        // The new inode has empty forced contents, so a file whose name survives but which was not
        // forced may come back empty.
        node = std::make_shared<inode>();
        _names[p] = node;
        _name_changes.push_back({name_change::made, fault_parent_of(p), p, "", node});
        crash = count_change(p);
    } else {
        node = node_of(p);
        if (cuts) {
            node->pending.push_back({true, 0, ""});
            crash = count_change(p);
        }
    }
    _open[fd] = open_file{p, node};
    // The open that brings the crash still succeeds and returns its descriptor; the changes after
    // it fail.
    if (crash) {
        _crashed = true;
        ++_faults;
    }
    return fd;
}

int fault_file_io::close(int fd)
{
    {
        std::lock_guard l(_m);
        // Erased before the real close, because the system may hand the same number to another
        // thread at once, and that thread's new entry would then be lost.
        _open.erase(fd);
    }
    return file_io::close(fd);
}

// Shared path of write and pwrite. The lock is held over the real write and its recording, so the
// pending list keeps the order in which the bytes went out.
ssize_t fault_file_io::do_write(int fd, const void* data, std::size_t n, off_t offset, bool positional)
{
    std::lock_guard l(_m);
    auto it = _open.find(fd);
    if (it == _open.end() || !it->second.node)
        return positional ? file_io::pwrite(fd, data, n, offset) : file_io::write(fd, data, n);
    if (_crashed)
        return fail(EIO);
    const std::string& path = it->second.path;
    // A sequential write has no offset of its own, so the position is read before the write moves
    // it.
    if (!positional)
        offset = ::lseek(fd, 0, SEEK_CUR);
    std::size_t count = n;
    // Failed writes return here, before count_change, so they count as writes but not as changes.
    switch (count_write(path)) {
    case fault::eio:
        ++_faults;
        return fail(EIO);
    case fault::enospc:
        ++_faults;
        return fail(ENOSPC);
    case fault::short_write:
        // Half goes through, 5 bytes of 10. A single byte cannot be shortened, so it is written
        // whole and no fault is counted.
        if (n > 1) {
            ++_faults;
            count = n / 2;
        }
        break;
    default:
        break;
    }
    // An empty write changes nothing and must not use up a planned change.
    const bool crash = n > 0 && count_change(path);
    const bool torn = crash && _plan.torn;
    if (torn)
        count = n / 2;
    ssize_t done = 0;
    if (count > 0) {
        done = positional ? file_io::pwrite(fd, data, count, offset) : file_io::write(fd, data, count);
        // Records what was really written, which may be less than was asked for.
        if (done > 0)
            it->second.node->pending.push_back(
                {false, std::uint64_t(offset), std::string(static_cast<const char*>(data), std::size_t(done))});
    }
    if (crash) {
        _crashed = true;
        ++_faults;
        // A torn write reports EIO although its first half is in the file; an untorn one reports
        // success, and the crash shows at the next change.
        if (torn)
            return fail(EIO);
    }
    return done;
}

ssize_t fault_file_io::pwrite(int fd, const void* data, std::size_t n, off_t offset)
{
    return do_write(fd, data, n, offset, true);
}

ssize_t fault_file_io::write(int fd, const void* data, std::size_t n) { return do_write(fd, data, n, 0, false); }

// Replays the queued name changes of one directory in order and keeps the others queued. Making
// a.tmp and renaming it to a leaves only a among the forced names. A rename is filed under its
// target's directory, so forcing that one also drops the old name.
void fault_file_io::force_names(const std::string& dir)
{
    std::vector<name_change> later;
    for (name_change& c : _name_changes) {
        if (c.dir != dir) {
            later.push_back(std::move(c));
            continue;
        }
        if (c.what == name_change::renamed)
            _forced_names.erase(c.from);
        if (c.what == name_change::removed)
            _forced_names.erase(c.path);
        else
            _forced_names[c.path] = c.node;
    }
    _name_changes = std::move(later);
}

int fault_file_io::fdatasync(int fd)
{
    std::lock_guard l(_m);
    auto it = _open.find(fd);
    if (it == _open.end())
        return file_io::fdatasync(fd);
    // Nothing may become durable after the crash, or settle() would keep too much.
    if (_crashed)
        return fail(EIO);
    // What was forced is kept here; the device itself is not forced.
    if (inode* node = it->second.node.get()) {
        // Order matters, since a later change may overwrite or cut an earlier one.
        for (const change& c : node->pending)
            apply_change(node->forced, c);
        node->pending.clear();
    } else {
        force_names(it->second.path);
    }
    // Counted after the forcing, so a crash planned at a force still finds its data kept.
    if (count_change(it->second.path)) {
        _crashed = true;
        ++_faults;
    }
    return 0;
}

// A force of a directory makes its names durable; of a file, its contents
// (the metadata the layer does not keep).
int fault_file_io::fsync(int fd) { return fdatasync(fd); }

int fault_file_io::ftruncate(int fd, off_t length)
{
    std::lock_guard l(_m);
    auto it = _open.find(fd);
    if (it == _open.end() || !it->second.node)
        return file_io::ftruncate(fd, length);
    if (_crashed)
        return fail(EIO);
    const int rc = file_io::ftruncate(fd, length);
    if (rc != 0)
        return rc;
    // Queued only once the real call has succeeded, so the record does not run ahead of the file.
    it->second.node->pending.push_back({true, std::uint64_t(length), ""});
    if (count_change(it->second.path)) {
        _crashed = true;
        ++_faults;
    }
    return 0;
}

int fault_file_io::truncate(const char* path, off_t length)
{
    const std::string p = fault_normal_path(path);
    std::lock_guard l(_m);
    if (!watched(p))
        return file_io::truncate(path, length);
    if (_crashed)
        return fail(EIO);
    const int rc = file_io::truncate(path, length);
    if (rc != 0)
        return rc;
    node_of(p)->pending.push_back({true, std::uint64_t(length), ""});
    if (count_change(p)) {
        _crashed = true;
        ++_faults;
    }
    return 0;
}

int fault_file_io::rename(const char* from, const char* to)
{
    const std::string f = fault_normal_path(from);
    const std::string t = fault_normal_path(to);
    std::lock_guard l(_m);
    if (!watched(f) && !watched(t))
        return file_io::rename(from, to);
    if (_crashed)
        return fail(EIO);
    // Looked up before the rename, because the contents of a file not yet known are read from its
    // old path.
    std::shared_ptr<inode> node = node_of(f);
    const int rc = file_io::rename(from, to);
    if (rc != 0)
        return rc;
    _names.erase(f);
    // A file already at the target loses its current name here, but _forced_names still holds it
    // until the directory is forced, so a power loss can bring the old file back.
    _names[t] = node;
    _name_changes.push_back({name_change::renamed, fault_parent_of(t), t, f, node});
    if (count_change(t)) {
        _crashed = true;
        ++_faults;
    }
    return 0;
}

int fault_file_io::unlink(const char* path)
{
    const std::string p = fault_normal_path(path);
    std::lock_guard l(_m);
    if (!watched(p))
        return file_io::unlink(path);
    if (_crashed)
        return fail(EIO);
    const int rc = file_io::unlink(path);
    if (rc != 0)
        return rc;
    auto node = _names[p];
    // The forced name stays, so the file may reappear after a power loss until its directory is
    // forced.
    _names.erase(p);
    _name_changes.push_back({name_change::removed, fault_parent_of(p), p, "", node});
    if (count_change(p)) {
        _crashed = true;
        ++_faults;
    }
    return 0;
}

// Works out in image which paths survive and with what bytes, makes the files on disk match, then
// rebuilds the records from it. The same recorded changes and seed give the same result.
void fault_file_io::settle(loss how, std::uint64_t seed)
{
    std::lock_guard l(_m);
    std::map<std::string, std::string> image;
    if (how == loss::process) {
        for (const auto& [path, node] : _names)
            if (fs::is_regular_file(path))
                image[path] = fault_contents_of(path);
    } else {
        std::mt19937_64 rng(seed);
        // Both ends are possible: pick(3) gives 0 to 3, so none or all of the changes may be kept.
        const auto pick = [&rng](std::size_t n) { return std::size_t(rng() % (n + 1)); };
        std::map<std::string, std::shared_ptr<inode>> names = _forced_names;
        // One prefix is drawn over the name changes of all directories together; the other kinds
        // of loss keep none here.
        const std::size_t kept_names =
            how == loss::power_prefix || how == loss::power_any ? pick(_name_changes.size()) : 0;
        for (std::size_t i = 0; i < kept_names; ++i) {
            const name_change& c = _name_changes[i];
            if (c.what == name_change::renamed)
                names.erase(c.from);
            if (c.what == name_change::removed)
                names.erase(c.path);
            else
                names[c.path] = c.node;
        }
        std::map<const inode*, std::string> contents;
        for (const auto& [path, node] : names) {
            // Keyed by inode, so a file reached under two names gets one draw and the same
            // contents under both.
            auto [at, fresh] = contents.emplace(node.get(), node->forced);
            if (fresh && how == loss::power_any) {
                // Each change is kept or dropped on its own, but the kept ones are still applied
                // in the order they were made.
                for (const change& c : node->pending)
                    if (rng() % 2 == 0)
                        apply_change(at->second, c);
            }
            if (fresh && how == loss::power_prefix) {
                const std::size_t kept = pick(node->pending.size());
                for (std::size_t i = 0; i < kept; ++i)
                    apply_change(at->second, node->pending[i]);
                // The next write may have reached the disk in part.
                if (kept < node->pending.size() && !node->pending[kept].resize && rng() % 2 == 0) {
                    change part = node->pending[kept];
                    // Keeps the front of that write, from none of its bytes to all of them.
                    part.bytes.resize(pick(part.bytes.size()));
                    apply_change(at->second, part);
                }
            }
            image[path] = at->second;
        }
    }
    // Files that are gone, then the rest rewritten whole.
    std::vector<std::string> present;
    // The paths are collected first, so that no file is removed while the directory is being
    // walked.
    for (const auto& e : fs::recursive_directory_iterator(_root))
        if (e.is_regular_file())
            present.push_back(fault_normal_path(e.path().string()));
    for (const std::string& p : present)
        if (!image.contains(p))
            ::unlink(p.c_str());
    for (const auto& [path, bytes] : image) {
        // Directories are not recorded, so a file whose directory is gone has nowhere to be
        // written.
        if (!fs::is_directory(fault_parent_of(path)))
            continue;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("fault_file_io: cannot rewrite " + path);
    }
    _names.clear();
    _forced_names.clear();
    for (const auto& [path, bytes] : image) {
        auto node = std::make_shared<inode>();
        node->forced = bytes;
        _names[path] = node;
        _forced_names[path] = node;
    }
    _name_changes.clear();
    // A descriptor left open over settle() is no longer known, and calls on it pass through
    // unwatched.
    _open.clear();
    _crashed = false;
    _full = false;
    // Drops the plan, while the totals of writes, changes and faults run on.
    _plan = plan{};
}

} // namespace trel
