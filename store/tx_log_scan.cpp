/*
 * Walks the index file from the front, checks its records and passes valid ones to a visitor until
 * the end or the first damage. scan finds and verifies a record and gives it to take, which
 * applies it at once or queues it; release_covered empties the front of the queue as the durable
 * mark rises, and check_held settles the rest after the scan. The result fields are running
 * totals, and each queued record keeps a snapshot of them for rolling back when its data fails the
 * check.
 */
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
        // A returned pointer holds only until the next call, because a refill overwrites or
        // reallocates the buffer.
        if (pos >= _start && pos + n <= _start + _len)
            return _buffer.data() + (pos - _start);
        // Reads ahead up to a chunk but not past the end of the file, and more than a chunk when
        // one request needs it: 48 bytes asked for 100 bytes before the end read 100.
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
        // Keeps the count received, not the count wanted, so that bytes left from an earlier fill
        // are not served after a short read.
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

void tx_log_scan::run(const reader& read, std::uint64_t size, const visitor& apply, const data_checker& check)
{
    // Only the queue is reset. scan measures zero runs from valid_end and does not reset it, so a
    // run needs a freshly made object.
    _held.clear();
    _held_first = 0;
    scan(read, size, apply, check);
    // Needed after damage too: records held from before it are still to be delivered, and a data
    // mismatch among them moves the end of the log further back.
    check_held(apply, check);
}

void tx_log_scan::take(std::vector<index_item>& items, const char* copy, std::uint64_t copy_bytes,
                       std::uint64_t offset, const visitor& apply, const data_checker& check)
{
    const index_item& start = items[0];
    const std::uint64_t n = start.id;
    const std::uint64_t flags = std::uint64_t(start.pos);
    if (flags & tx_record::mark_flag) {
        durable_mark = std::max(durable_mark, std::uint64_t(start.size));
        release_covered(apply);
    }
    const bool needs_check = check && (flags & tx_record::data_digest_flag) && start.txid > durable_mark;
    if (!needs_check && _held_first == _held.size()) {
        apply(items.data(), n);
        return;
    }
    // Kept back, and everything after it, so that records reach the
    // visitor in file order.
    held_record h;
    h.needs_check = needs_check;
    h.offset = offset;
    h.valid_end = valid_end;
    h.max_txid = max_txid;
    h.records = records;
    h.voids = voids;
    h.zero_runs = zero_runs.size();
    h.items = std::move(items);
    if (needs_check && copy != nullptr)
        h.copy.assign(copy, copy + copy_bytes);
    _held.push_back(std::move(h));
    items = {};
}

void tx_log_scan::release_covered(const visitor& apply)
{
    // Stops at the first record still uncovered, even if later ones need no check. With 5 (check),
    // 6 (no check) and 7 (check) held, a mark of 5 releases 5 and 6.
    while (_held_first < _held.size() &&
           (!_held[_held_first].needs_check || _held[_held_first].items[0].txid <= durable_mark)) {
        held_record& h = _held[_held_first++];
        apply(h.items.data(), h.items[0].id);
        h.items = {};
    }
    if (_held_first == _held.size()) {
        _held.clear();
        _held_first = 0;
    }
}

void tx_log_scan::check_held(const visitor& apply, const data_checker& check)
{
    for (; _held_first < _held.size(); ++_held_first) {
        held_record& h = _held[_held_first];
        const std::uint64_t n = h.items[0].id;
        // The mark is compared again because a covered record can be stuck behind an uncovered
        // one: with 9 held before 8 and a mark of 8, only 9 is checked.
        if (h.needs_check && h.items[0].txid > durable_mark) {
            ++data_checked;
            const tx_record::data_run run = tx_record::data_of(h.items.data(), n);
            const char* copy = h.copy.empty() ? nullptr : h.copy.data();
            if (!check(run.first, run.bytes, std::uint64_t(h.items[0].ix_object), copy)) {
                // Its data never reached the device: no commit from here on
                // was reported done.
                problem = "Reading index: the data of a transaction record does not match its digest.";
                // The totals go back to just before this record, replacing what scan reported. If
                // the file's three valid records are all held and the second fails, records
                // becomes 1 and the last two are dropped.
                bad_offset = h.offset;
                valid_end = h.valid_end;
                max_txid = h.max_txid;
                records = h.records;
                voids = h.voids;
                zero_runs.resize(h.zero_runs);
                break;
            }
        }
        apply(h.items.data(), n);
    }
    _held.clear();
    _held_first = 0;
}

void tx_log_scan::scan(const reader& read, std::uint64_t size, const visitor& apply, const data_checker& check)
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
        // Reached only once a nonzero item follows. With valid_end at 144 and that item at 192,
        // off goes back to 144 so that bad_offset names the zero item.
        if (zeros == item) {
            off = valid_end;
            stop("Reading index: a single unwritten item.");
            return;
        }
        index_item head;
        std::memcpy(&head, start, item);
        const std::uint64_t n = head.id;
        const std::uint64_t left = (size - off) / item;
        // The limit is tested first, so n + 2 cannot wrap. With 480 bytes left there are 10 items:
        // n = 8 fits, n = 9 does not.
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
        case tx_record::verdict::valid: {
            // A copy of the data behind the end item, sized by the items
            // the digest has just vouched for.
            const std::uint64_t copy = tx_record::copy_bytes(items.data(), n);
            if (copy > 0 && copy > size - off - bytes) {
                stop("Reading index: incomplete transaction record at eof.");
                return;
            }
            const char* copied = copy > 0 ? window.at(off + bytes, copy) : nullptr;
            if (copy > 0 && copied == nullptr) {
                stop("Reading index: incomplete transaction record at eof.");
                return;
            }
            // Must come before the totals below change: take stores them as they stood without
            // this record and without the zero run before it.
            take(items, copied, copy, off, apply, check);
            ++records;
            if (zeros > 0)
                zero_runs.push_back({valid_end, zeros});
            max_txid = std::max(max_txid, head.txid);
            // The next record starts behind the copy: one object of 100 bytes takes 144 bytes of
            // items and 144 of copy, so off moves by 288.
            off += bytes + copy;
            valid_end = off;
            continue;
        }
        }
        if (zeros > 0)
            zero_runs.push_back({valid_end, zeros});
        max_txid = std::max(max_txid, head.txid);
        off += bytes;
        valid_end = off;
    }
}

} // namespace trel
