// Loads mutated type-index files. A load never crashes or reads outside the
// file, and trusts a file only when it is whole: in the current form (its
// mark), its count matching its size, its binding this index's, and written
// at the transaction the index records. (Its digest keeps a mutated file
// from passing at all; the seeds of that form are whole files.)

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
    std::uint64_t head[4] = {0, 0, 0, 0};
    if (size < sizeof(head) + 8)
        std::abort();
    std::memcpy(head, data, sizeof(head));
    const std::uint64_t n = head[2];
    if (std::memcmp(data, "trel.tix", 8) != 0 || head[1] != index.index_file_tx() || head[3] != index.binding() ||
        n != (size - 40) / 8 || (size - 40) % 8 != 0 || index.ids().size() > n)
        std::abort();
    return 0;
}
