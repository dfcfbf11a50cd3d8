#pragma once
// Reading the transaction records of "index.indx" from the start. The valid
// log ends at the first record that fails its checks (a count larger than
// the bytes left, a record cut short, a checksum that does not match):
// what follows it cannot be trusted to start where that record's count says,
// so it is cut off rather than skipped over. Void records are passed over,
// and so are whole zero items, which are index space reserved before a crash
// and never written. Counts are bounded by the bytes left before anything is
// allocated, and nothing is read outside [0, size).

#include <cstdint>
#include <functional>
#include <string>

#include "store/tx_record.h"

namespace trel {

struct tx_log_scan {
    // Reads n bytes at pos into buffer; answers the count read (n unless the
    // source failed or ended), negative on error.
    using reader = std::function<std::int64_t(char* buffer, std::uint64_t n, std::uint64_t pos)>;
    // Called with the start item, n object items and the end item of every
    // valid record, in file order.
    using visitor = std::function<void(const index_item* items, std::uint64_t n)>;

    // Bytes read per system call while scanning.
    static constexpr std::uint64_t chunk = 1 << 20;

    // Results.
    std::uint64_t valid_end = 0;  // end of the last valid or void record
    std::uint64_t max_txid = 0;   // highest number of a valid or void record
    std::uint64_t records = 0;    // valid records applied
    std::uint64_t voids = 0;      // void records passed over
    std::uint64_t reads = 0;      // read calls made
    // Empty when the file ends with a valid record (or only unwritten space
    // follows); else why the log ends at bad_offset.
    std::string problem;
    std::uint64_t bad_offset = 0;

    void run(const reader& read, std::uint64_t size, const visitor& apply);
};

} // namespace trel
