#include "store/tx_log_scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace trel {

namespace {

// A window over the file, refilled by large sequential reads.
class scan_window {
public:
    scan_window(const tx_log_scan::reader& read, std::uint64_t size, std::uint64_t& reads)
        : _read(read), _size(size), _reads(reads)
    {
    }

    // The bytes [pos, pos + n), which the caller has checked lie in the file;
    // null when the source delivers fewer.
    const char* at(std::uint64_t pos, std::uint64_t n)
    {
        if (pos >= _start && pos + n <= _start + _len)
            return _buffer.data() + (pos - _start);
        const std::uint64_t want = std::max(n, std::min(tx_log_scan::chunk, _size - pos));
        if (_buffer.size() < want)
            _buffer.resize(want);
        std::uint64_t got = 0;
        while (got < want) {
            ++_reads;
            const std::int64_t r = _read(_buffer.data() + got, want - got, pos + got);
            if (r <= 0)
                break;
            got += std::uint64_t(r);
        }
        _start = pos;
        _len = got;
        return got >= n ? _buffer.data() : nullptr;
    }

private:
    const tx_log_scan::reader& _read;
    std::uint64_t _size;
    std::uint64_t& _reads;
    std::vector<char> _buffer;
    std::uint64_t _start = 0;
    std::uint64_t _len = 0;
};

bool all_zero(const char* p, std::uint64_t n)
{
    for (std::uint64_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

void tx_log_scan::run(const reader& read, std::uint64_t size, const visitor& apply)
{
    constexpr std::uint64_t item = tx_record::item_size;
    scan_window window(read, size, reads);
    std::vector<index_item> items;
    std::uint64_t off = 0;
    auto stop = [&](const char* why) {
        problem = why;
        bad_offset = off;
    };
    while (off < size) {
        if (size - off < item) {
            stop("Reading index: expecting start of transaction record.");
            return;
        }
        const char* start = window.at(off, item);
        if (start == nullptr) {
            stop("Reading index: expecting start of transaction record.");
            return;
        }
        if (all_zero(start, item)) {
            off += item;
            continue;
        }
        // Only zero items lie between the last record's end and here.
        const std::uint64_t zeros = off - valid_end;
        if (zeros == item) {
            off = valid_end;
            stop("Reading index: a single unwritten item.");
            return;
        }
        index_item head;
        std::memcpy(&head, start, item);
        const std::uint64_t n = head.id;
        const std::uint64_t left = (size - off) / item;
        if (n > tx_record::max_objects || n + 2 > left) {
            stop(n <= tx_record::max_objects ? "Reading index: incomplete transaction record at eof."
                                             : "Reading index: transaction record larger than the file.");
            return;
        }
        const std::uint64_t bytes = tx_record::bytes_of(n);
        const char* whole = window.at(off, bytes);
        if (whole == nullptr) {
            stop("Reading index: incomplete transaction record at eof.");
            return;
        }
        // Copied so that the items are aligned whatever the window's offset.
        items.resize(n + 2);
        std::memcpy(items.data(), whole, bytes);
        switch (tx_record::check(items.data(), n)) {
        case tx_record::verdict::bad_checksum:
            stop("Reading index: corrupt transaction record.");
            return;
        case tx_record::verdict::void_record:
            ++voids;
            break;
        case tx_record::verdict::valid:
            ++records;
            apply(items.data(), n);
            break;
        }
        if (zeros > 0)
            zero_runs.push_back({valid_end, zeros});
        max_txid = std::max(max_txid, head.txid);
        off += bytes;
        valid_end = off;
    }
}

} // namespace trel
