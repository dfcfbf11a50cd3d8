// Loads mutated "index.indx" files: the scan over the bytes in memory (with
// a reader that fails the run on any read outside the file), then the whole
// opening of a database directory holding them. Neither may crash, hang or
// read outside the file; a damaged log is cut, never trusted.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "rfx/default_object_model.h"
#include "store/DBStorageFile.h"
#include "store/tx_log_scan.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = (trel::init(), true);
    (void)initialised;

    trel::tx_log_scan scan;
    std::uint64_t applied = 0;
    scan.run(
        [&](char* buffer, std::uint64_t n, std::uint64_t pos) -> std::int64_t {
            if (pos > size || n > size - pos)
                std::abort();
            std::memcpy(buffer, data + pos, n);
            return std::int64_t(n);
        },
        size, [&](const trel::index_item*, std::uint64_t n) { applied += n; });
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
    trel::DBStorageFile f(dir, model, 1 << 16);
    if (f.index_end() != scan.valid_end || f.max_txid() != scan.max_txid)
        std::abort();
    return 0;
}
