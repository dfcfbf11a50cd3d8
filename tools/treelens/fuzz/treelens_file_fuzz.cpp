// Opens the input as an index file, read-only, with the analyser of each
// block layout treelens knows, and prints its figures. A damaged file must
// end in one of the tree's errors: never a crash, a hang, or an attempt to
// write to the file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "btree/btree_errors.h"
#include "tools/treelens/analyser.h"

namespace treelens_file_fuzz {

// The input lives in an in-memory file, opened read-only by path as the tool
// opens an index file.
trel::unbuffered_file& input_file(const std::uint8_t* data, std::size_t size) {
    static int fd = ::memfd_create("treelens_file_fuzz", 0);
    static trel::unbuffered_file file{trel::filepath("/proc/self/fd/" + std::to_string(fd)),
                                      trel::unbuffered_file::read_only};
    if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();
    return file;
}

// One key and value type for each block layout.
constexpr std::pair<const char*, const char*> layouts[] = {
    {"uint8_t", "uint8_t"},  {"uint16_t", "uint16_t"}, {"uint32_t", "uint32_t"},
    {"uint64_t", "uint64_t"}, {"string", "uint8_t"},   {"string", "uint16_t"},
    {"string", "uint32_t"},  {"string", "uint64_t"},  {"long double", "uint64_t"},
};

} // namespace treelens_file_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace treelens_file_fuzz;
    static std::FILE* sink = std::fopen("/dev/null", "w");
    trel::unbuffered_file& file = input_file(data, size);
    for (const auto& [key, value] : layouts) {
        try {
            // A small cache, so that long parent chains evict.
            auto analyser = treelens::construct_analyser(file, 32, key, value, sink);
            analyser->info(sink);
        } catch (const trel::exception_btree_write_failed&) {
            std::abort();
        } catch (const trel::exception_btree_read_only&) {
            std::abort();
        } catch (const trel::exception&) {
        }
    }
    return 0;
}
