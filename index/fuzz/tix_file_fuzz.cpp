// Loads mutated type-index files. A load never crashes or reads outside the
// file, and trusts a file only when it is complete: its count matches its
// size and it was written at the transaction the index records.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "index/TypeIndex.h"
#include "testing/temp_dir.h"
#include "trel/rfx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = (trel::init(), true);
    (void)initialised;

    static trel::testkit::temp_dir tmp;
    const trel::directory dir(tmp.path());
    trel::TypeIndex index;
    {
        std::ofstream out(tmp / index.filename(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    index.load(dir);
    if (!index.good())
        return 0;
    std::uint64_t tx = 0;
    std::uint64_t n = 0;
    if (size < 16)
        std::abort();
    std::memcpy(&tx, data, 8);
    std::memcpy(&n, data + 8, 8);
    if (tx != index.index_file_tx() || n != (size - 16) / 8 || index.ids().size() > n)
        std::abort();
    return 0;
}
