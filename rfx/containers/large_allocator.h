#pragma once
// An allocator for the large arrays of object bookkeeping (the hash tables
// and record blocks of a read of many objects): an array of 2 MiB or more is
// mapped on its own and marked for huge pages, smaller ones come from the
// heap. A read of 10^6 objects fills some 200 MiB of such arrays once; at
// 4 KiB a page it took a page fault per 4 KiB, most of the read's time.

#include <cstddef>
#include <memory>
#include <new>

namespace trel {

namespace large_memory {

// Arrays of at least this many bytes are mapped with huge pages.
inline constexpr std::size_t huge_from = std::size_t(2) << 20;

// The sanitizers guard only what their own allocator hands out: under them
// every array comes from the heap, so that an overrun of a table is caught.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool maps_arrays = false;
#else
inline constexpr bool maps_arrays = true;
#endif

// Zeroed memory of at least `bytes` (a multiple of huge_from), marked for
// huge pages where the system has them; raises std::bad_alloc.
void* map(std::size_t bytes);
void unmap(void* p, std::size_t bytes) noexcept;

inline std::size_t mapped_size(std::size_t bytes) { return (bytes + huge_from - 1) / huge_from * huge_from; }

} // namespace large_memory

template <class T>
struct large_allocator {
    using value_type = T;

    large_allocator() = default;
    template <class U>
    large_allocator(const large_allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (!mapped(bytes))
            return std::allocator<T>().allocate(n);
        return static_cast<T*>(large_memory::map(large_memory::mapped_size(bytes)));
    }

    void deallocate(T* p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (!mapped(bytes))
            std::allocator<T>().deallocate(p, n);
        else
            large_memory::unmap(p, large_memory::mapped_size(bytes));
    }

    // An array that fills a huge page, or all but less than one element of
    // it (as many elements as a huge page holds), is mapped.
    static bool mapped(std::size_t bytes)
    {
        return large_memory::maps_arrays && bytes + sizeof(T) > large_memory::huge_from;
    }

    template <class U>
    bool operator==(const large_allocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace trel
