#pragma once
// Support for the object store's tests: a database directory in a temporary
// directory, a capture of the log's messages, whole-file access, and
// transaction records and object records built by hand.

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/LogOutput.h"
#include "platform/directory.h"
#include "store/tx_record.h"
#include "srl/bin/tests/stored_record_support.h"
#include "testing/temp_dir.h"

namespace trel::testkit {

// Keeps the message of every entry of the info, warning and error categories.
class log_capture : public LogOutput {
public:
    log_capture()
    {
        for (Log* l : {&Log::info, &Log::warning, &Log::error})
            l->add_output(this);
    }
    ~log_capture() override
    {
        for (Log* l : {&Log::info, &Log::warning, &Log::error})
            l->remove_output(this);
    }
    void output(const LogEntry& e) override { messages.push_back(e.message()); }
    bool has(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m == text)
                return true;
        return false;
    }
    bool has_prefix(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m.rfind(text, 0) == 0)
                return true;
        return false;
    }
    std::vector<std::string> messages;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline unsigned mode_of(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

inline std::string bytes_of(const std::vector<index_item>& record)
{
    return std::string(reinterpret_cast<const char*>(record.data()), record.size() * sizeof(index_item));
}

// A sealed record of the given object items (txid filled in).
inline std::vector<index_item> sealed(std::uint64_t txid, std::vector<index_item> objects)
{
    std::vector<index_item> r = tx_record::begin(txid, objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        r[i + 1] = objects[i];
        r[i + 1].txid = txid;
    }
    tx_record::seal(r);
    return r;
}

// The same with the old end item: checksum over the first n + 1 bytes.
inline std::vector<index_item> sealed_old_rule(std::uint64_t txid, std::vector<index_item> objects)
{
    std::vector<index_item> r = sealed(txid, std::move(objects));
    const std::uint64_t n = r.size() - 2;
    std::uint64_t h1 = 0, h2 = 0;
    tx_record::digest(r.data(), n + 1, h1, h2);
    r.back().id = tx_record::checksum_flag;
    r.back().pos = std::int64_t(h1);
    r.back().size = std::int64_t(h2);
    return r;
}

inline index_item object_item(std::uint64_t id, std::int64_t pos, std::int64_t size, std::int16_t flags = 0)
{
    index_item it;
    it.id = id;
    it.pos = pos;
    it.size = size;
    it.ix_object = 96;
    it.flags = flags;
    return it;
}

// What walking an index file record by record from its start finds.
struct index_walk {
    // Empty when every record is whole and well formed; else the first fault.
    std::string fault;
    std::uint64_t valid = 0;
    std::uint64_t voids = 0;
    // Numbers of the valid records, in file order.
    std::vector<std::uint64_t> txids;
};

// Walks the bytes of "index.indx" as any reader of the log would: each
// record must start where the one before it ends, with a start item that is
// not zero, and pass its checks, up to the last byte of the file or to zeros
// that run to its end (room written ahead).
inline index_walk walk_index(const std::string& bytes)
{
    index_walk w;
    constexpr std::uint64_t item = tx_record::item_size;
    std::uint64_t off = 0;
    while (off < bytes.size()) {
        if (bytes.size() - off < item) {
            w.fault = "a piece of an item at " + std::to_string(off);
            return w;
        }
        index_item head;
        std::memcpy(&head, bytes.data() + off, item);
        if (head.txid == 0 && head.id == 0 && head.pos == 0 && head.size == 0 && head.ix_object == 0 &&
            head.flags == 0 && head.reserved1 == 0 && head.reserved2 == 0) {
            // Zeros to the end are room written ahead of the records.
            if (bytes.find_first_not_of('\0', off) != std::string::npos)
                w.fault = "a zero item at " + std::to_string(off);
            return w;
        }
        const std::uint64_t n = head.id;
        if (n > (bytes.size() - off) / item || tx_record::bytes_of(n) > bytes.size() - off) {
            w.fault = "a record cut short at " + std::to_string(off);
            return w;
        }
        std::vector<index_item> items(n + 2);
        std::memcpy(items.data(), bytes.data() + off, tx_record::bytes_of(n));
        switch (tx_record::check(items.data(), n)) {
        case tx_record::verdict::bad_checksum:
            w.fault = "a record failing its checksum at " + std::to_string(off);
            return w;
        case tx_record::verdict::void_record:
            ++w.voids;
            break;
        case tx_record::verdict::valid:
            ++w.valid;
            w.txids.push_back(head.txid);
            break;
        }
        const std::uint64_t copy = tx_record::copy_bytes(items.data(), n);
        if (copy > bytes.size() - off - tx_record::bytes_of(n)) {
            w.fault = "a data copy cut short at " + std::to_string(off);
            return w;
        }
        off += tx_record::bytes_of(n) + copy;
    }
    return w;
}

// A temporary directory holding a database directory "db".
class db_dir {
public:
    db_dir() : _dir(_tmp / "db") {}
    const directory& dir() const { return _dir; }
    std::string file(const std::string& name) const { return _dir.str() + "/" + name; }
    std::string index() const { return file("index.indx"); }
    std::string data() const { return file("store.tsf"); }

private:
    temp_dir _tmp;
    directory _dir;
};

} // namespace trel::testkit
