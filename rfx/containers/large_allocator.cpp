#include "rfx/containers/large_allocator.h"

#include <sys/mman.h>

namespace trel::large_memory {

void* map(std::size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    // Only advice: where huge pages are off, the mapping works at 4 KiB.
    ::madvise(p, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // Tables and pool blocks are filled as soon as they are made (a list's
    // room reserved ahead is at most as much again as it holds): the pages
    // are mapped in one call instead of a fault each, which costs most under
    // a hypervisor. A system without it faults them in as they are filled.
    ::madvise(p, bytes, MADV_POPULATE_WRITE);
#endif
    return p;
}

void unmap(void* p, std::size_t bytes) noexcept { ::munmap(p, bytes); }

} // namespace trel::large_memory
