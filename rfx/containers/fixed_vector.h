#pragma once
// A list whose length is fixed when its storage is made: one pointer to one
// heap block that holds the element count (unsigned 64-bit) followed by the
// elements. The object store keeps the referred ids of each stored version
// this way; the block's address is what it hands on, so the pointer is
// atomic and every release takes it away with a compare-and-swap, which
// makes two releases of the same list free the block once.
//
// A list of no elements has no block: most stored objects refer to nothing,
// and a block of a bare count cost each of them a heap block.
//
// A list owns its block: it cannot be copied, only moved, and its
// destructor releases the block like destroy().

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

namespace trel {

template <class T, class Size = unsigned long>
class fixed_vector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "the block is raw memory: elements are copied and freed as bytes");
    static_assert(alignof(T) <= alignof(std::uint64_t), "elements follow an 8-byte count");

public:
    using value_type = T;
    using size_type = Size;
    using iterator = T*;
    using const_iterator = const T*;

    // The most elements one block can hold.
    static constexpr size_type max_size()
    {
        return size_type((std::numeric_limits<std::size_t>::max() - sizeof(std::uint64_t)) / sizeof(T));
    }

    // Without storage.
    fixed_vector() noexcept = default;
    // With storage for n value-initialised elements (none for 0).
    explicit fixed_vector(size_type n) { alloc(n); }

    fixed_vector(const fixed_vector&) = delete;
    fixed_vector& operator=(const fixed_vector&) = delete;
    fixed_vector(fixed_vector&& other) noexcept : _block(other._block.exchange(nullptr)) {}
    fixed_vector& operator=(fixed_vector&& other) noexcept
    {
        if (this != &other) {
            storage* taken = other._block.exchange(nullptr);
            free_block(_block.exchange(taken));
        }
        return *this;
    }
    ~fixed_vector() { destroy(); }

    // Makes a fresh block of n value-initialised elements and sets the
    // pointer to it; a block held before is released, never leaked. For 0
    // elements the list is left without storage.
    void alloc(size_type n)
    {
        if (n > max_size())
            throw std::bad_array_new_length();
        if (n == 0) {
            destroy();
            return;
        }
        void* raw = ::operator new(sizeof(storage) + std::size_t(n) * sizeof(T));
        storage* fresh = ::new (raw) storage{std::uint64_t(n)};
        std::uninitialized_value_construct_n(fresh->items(), std::size_t(n));
        free_block(_block.exchange(fresh));
    }

    // Takes the block away (compare-and-swap of the pointer from the value
    // read to null) and frees it when the pointer was set and the exchange
    // succeeded. Without storage it does nothing.
    void destroy() noexcept
    {
        storage* held = _block.load();
        if (held != nullptr && _block.compare_exchange_strong(held, nullptr))
            free_block(held);
    }

    // Whether a block is held: never for an empty list.
    bool has_storage() const noexcept { return _block.load() != nullptr; }
    // The element count; 0 without storage.
    size_type size() const noexcept
    {
        const storage* b = _block.load();
        return b == nullptr ? 0 : size_type(b->count);
    }
    bool empty() const noexcept { return size() == 0; }

    T* data() noexcept { return items_or_null(); }
    const T* data() const noexcept { return items_or_null(); }
    T& operator[](size_type i) noexcept { return data()[i]; }
    const T& operator[](size_type i) const noexcept { return data()[i]; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }

    // The block itself (count, then the elements), or null.
    const void* block() const noexcept { return _block.load(); }

private:
    struct storage {
        std::uint64_t count;
        T* items() noexcept { return reinterpret_cast<T*>(this + 1); }
        const T* items() const noexcept { return reinterpret_cast<const T*>(this + 1); }
    };
    static_assert(sizeof(storage) == sizeof(std::uint64_t));

    T* items_or_null() const noexcept
    {
        storage* b = _block.load();
        return b == nullptr ? nullptr : b->items();
    }
    static void free_block(storage* b) noexcept
    {
        if (b != nullptr) {
            b->~storage();
            ::operator delete(b);
        }
    }

    std::atomic<storage*> _block{nullptr};
};

} // namespace trel
