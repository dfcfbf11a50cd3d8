/*
 * Keeps two transaction numbers at fixed offsets of one file, and renames or removes files named
 * after objects. The TxIdFile methods all go through write_at and read_at, which differ only in
 * the offset given. The function objects turn an object into its hexadecimal name and pass it to
 * their string overload, where the name is checked before a path is built.
 */
#include "store/db_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "platform/file_io.h"
#include "store/ObjectInfo.h"

namespace trel {

namespace {

filepath made_private(const directory& dir, const char* name)
{
    // The mask may take more away than 0600 leaves, never less: made here,
    // the file gets its mode outright; an existing one keeps its own.
    const filepath path(dir.str() + name);
    // O_EXCL lets only the call that creates the file reach the mode change and the syncs; an
    // existing file is left untouched.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The mask applies to the mode given to open: 0277 would leave 0400, which fchmod puts
        // back to 0600.
        if (::fchmod(fd, 0600) != 0 || file_io::current().fdatasync(fd) != 0) {
            ::close(fd);
            ::unlink(path.c_str());
            throw std::runtime_error(std::string("cannot create '") + path.str() + "': " + std::strerror(errno));
        }
        ::close(fd);
        // Syncing the file does not cover its new entry in the directory, hence this second sync.
        dir.sync();
    }
    return path;
}

// Zero-padded to 16 digits: id 255 becomes 00000000000000ff.
std::string hex_name(const ObjectInfo* object) { return fmt::format("{:016x}", object->id().value()); }

bool plain_name(const std::string& name)
{
    // A NUL would end the path early at c_str(), so the call would act on a different file,
    // without the suffix.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

DBStorageFile::TxIdFile::TxIdFile(const directory& dir) : _file(made_private(dir, tx_file_name)) {}

bool DBStorageFile::TxIdFile::tx_begin(TransactionId id) { return write_at(0, id); }

bool DBStorageFile::TxIdFile::tx_end(TransactionId id) { return write_at(8, id); }

TransactionId DBStorageFile::TxIdFile::tx_begin() { return read_at(0); }

TransactionId DBStorageFile::TxIdFile::tx_end() { return read_at(8); }

bool DBStorageFile::TxIdFile::write_at(std::streamoff offset, TransactionId id)
{
    std::ostream& out = _file.wbegin(offset);
    id.write(out);
    // The bytes must leave the stream's buffer before the sync, or it would force the file without
    // them.
    out.flush();
    if (!out)
        return false;
    try {
        // A failed sync arrives as an exception and is turned into the false that callers expect.
        _file.sync();
    } catch (const std::exception&) {
        return false;
    }
    return bool(out);
}

TransactionId DBStorageFile::TxIdFile::read_at(std::streamoff offset)
{
    // The number's reader leaves bytes a short file lacks at 0.
    TransactionId id;
    std::istream& in = _file.rbegin(offset);
    id.read(in);
    // Reading past the end of a short file sets error bits, which would otherwise make later reads
    // on this stream fail.
    in.clear();
    return id;
}

DBStorageFile::db_rename::db_rename(std::string dir, std::string from_suffix, std::string to_suffix)
    : _dir(std::move(dir)), _from(std::move(from_suffix)), _to(std::move(to_suffix))
{
}

void DBStorageFile::db_rename::operator()(const ObjectInfo* object) const { (*this)(hex_name(object)); }

void DBStorageFile::db_rename::operator()(const std::string& name) const
{
    if (!plain_name(name))
        return;
    const std::string from = _dir + "/" + name + _from;
    const std::string to = _dir + "/" + name + _to;
    (void)std::rename(from.c_str(), to.c_str());
}

DBStorageFile::db_remove::db_remove(std::string dir, std::string suffix)
    : _dir(std::move(dir)), _suffix(std::move(suffix))
{
}

void DBStorageFile::db_remove::operator()(const ObjectInfo* object) const { (*this)(hex_name(object)); }

void DBStorageFile::db_remove::operator()(const std::string& name) const
{
    if (!plain_name(name))
        return;
    const std::string path = _dir + "/" + name + _suffix;
    (void)std::remove(path.c_str());
}

} // namespace trel
