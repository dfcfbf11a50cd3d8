// Loads mutated "index.indx" files: the scan over the bytes in memory (with
// a reader that fails the run on any read outside the file, and a data check
// over an empty data file that takes the records' copies of their data as
// opening does), then the whole opening of a database directory holding
// them. Neither may crash, hang or read outside the file; a damaged log is
// cut, never trusted, and both end the log at the same place.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "rfx/objects/default_object_model.h"
#include "store/DBStorageFile.h"
#include "store/tx_log_scan.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = (trel::init(), true);
    (void)initialised;

    constexpr std::uint64_t capacity = 1 << 16;
    trel::tx_log_scan scan;
    std::uint64_t applied = 0;
    std::string store;
    std::uint64_t restored = 0;
    scan.run(
        [&](char* buffer, std::uint64_t n, std::uint64_t pos) -> std::int64_t {
            if (pos > size || n > size - pos)
                std::abort();
            std::memcpy(buffer, data + pos, n);
            return std::int64_t(n);
        },
        size, [&](const trel::index_item*, std::uint64_t n) { applied += n; },
        [&](std::uint64_t pos, std::uint64_t n, std::uint64_t digest, const char* copy) {
            if (pos <= store.size() && n <= store.size() - pos &&
                trel::tx_record::data_digest(store.data() + pos, n) == digest)
                return true;
            if (copy == nullptr || n > capacity || pos > capacity - n || trel::tx_record::data_digest(copy, n) != digest)
                return false;
            if (store.size() < pos + n)
                store.resize(pos + n, '\0');
            std::memcpy(store.data() + pos, copy, n);
            ++restored;
            return true;
        });
    if (scan.valid_end > size)
        std::abort();

    static trel::testkit::temp_dir tmp;
    const trel::directory dir(tmp.path());
    {
        std::ofstream out(tmp / "index.indx", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    {
        std::ofstream data_file(tmp / "store.tsf", std::ios::binary | std::ios::trunc);
    }
    trel::default_object_model model;
    trel::DBStorageFile f(dir, model, capacity);
    if (f.index_end() != scan.valid_end || f.max_txid() != scan.max_txid || f.data_restored() != restored)
        std::abort();
    return 0;
}
