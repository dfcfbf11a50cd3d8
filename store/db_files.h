#pragma once
// Small file helpers of a database directory, nested in DBStorageFile:
//
// TxIdFile, the 16-byte transaction-number file "tx.id": offset 0 a begin
// number, offset 8 an end number, each a TransactionId as 8 raw bytes. The
// store does not write it; a tool or a later format may, and whoever does
// finds one reader and one writer for it. One file offset serves reads and
// writes, so one instance belongs to one thread.
//
// db_rename and db_remove, function objects over files named by an object
// id (16 lower-case hexadecimal digits) or by a given text, plus a suffix:
// renaming "dir/<name><from>" to "dir/<name><to>", or removing
// "dir/<name><suffix>". Their failures are ignored: they tidy up. A name
// that is not one plain file name (empty, with a '/', or "." / "..") is
// refused, so that no name can reach outside the directory.

#include <string>

#include "platform/directory.h"
#include "platform/unbuffered_file.h"
#include "store/DBStorageFile.h"
#include "store/TransactionId.h"

namespace trel {

class ObjectInfo;

class DBStorageFile::TxIdFile {
public:
    static constexpr const char* tx_file_name = "/tx.id";

    // Opens dir + "/tx.id", creating it owner-only (0600) when missing.
    explicit TxIdFile(const directory& dir);

    // Writes the number at offset 0 (or 8) and forces the file; answers
    // whether every step succeeded.
    bool tx_begin(TransactionId id);
    bool tx_end(TransactionId id);
    // The number at offset 0 (or 8); bytes the file lacks read as 0.
    TransactionId tx_begin();
    TransactionId tx_end();

private:
    bool write_at(std::streamoff offset, TransactionId id);
    TransactionId read_at(std::streamoff offset);

    unbuffered_file _file;
};

class DBStorageFile::db_rename {
public:
    db_rename(std::string dir, std::string from_suffix, std::string to_suffix);
    void operator()(const ObjectInfo* object) const;
    void operator()(const std::string& name) const;

private:
    std::string _dir, _from, _to;
};

class DBStorageFile::db_remove {
public:
    db_remove(std::string dir, std::string suffix);
    void operator()(const ObjectInfo* object) const;
    void operator()(const std::string& name) const;

private:
    std::string _dir, _suffix;
};

} // namespace trel
