#pragma once
// A string for secrets: every storage it releases, on growth, on assignment,
// on clearing and on destruction, is overwritten with zero bytes first, so
// no readable copy of the characters is left in freed memory. The storage
// comes from an allocator (a recording one in the tests). str() makes a
// plain copy that is the caller's to wipe; view() makes none.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace orvane_admin {

template <class Allocator = std::allocator<char>>
class basic_password {
public:
    basic_password() = default;
    explicit basic_password(const Allocator& allocator) : allocator_(allocator) {}
    basic_password(const basic_password& other) : allocator_(other.allocator_) { assign(other.view()); }
    // A move takes the storage over; nothing is copied.
    basic_password(basic_password&& other) noexcept
        : allocator_(other.allocator_), data_(other.data_), size_(other.size_), capacity_(other.capacity_)
    {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    basic_password& operator=(basic_password&& other) noexcept
    {
        if (this != &other) {
            release();
            allocator_ = other.allocator_;
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }
    basic_password& operator=(const basic_password& other)
    {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    virtual ~basic_password() { release(); }

    // Appends one character; a full storage is replaced by one of twice the
    // length, and the old one is wiped before it is released.
    virtual void append(char c)
    {
        if (size_ == capacity_)
            grow(std::max<std::size_t>(2 * size_, min_capacity));
        data_[size_++] = c;
    }

    // Replaces the characters; the previous ones are wiped first.
    virtual void assign(const std::string& text) { assign(std::string_view(text)); }

    void assign(std::string_view text)
    {
        if (text.size() > capacity_) {
            release();
            grow(std::max(text.size(), min_capacity));
        } else {
            wipe(data_, size_);
        }
        if (!text.empty())
            std::memcpy(data_, text.data(), text.size());
        size_ = text.size();
    }

    // Removes the last character (nothing when empty) and wipes its place.
    void pop_back()
    {
        if (size_ > 0)
            data_[--size_] = '\0';
    }
    // Wipes the characters; the storage is kept.
    void clear()
    {
        wipe(data_, size_);
        size_ = 0;
    }

    std::string str() const { return std::string(view()); }
    std::string_view view() const { return size_ == 0 ? std::string_view() : std::string_view(data_, size_); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

private:
    static constexpr std::size_t min_capacity = 16;
    using traits = std::allocator_traits<Allocator>;

    static void wipe(char* p, std::size_t n)
    {
        if (p != nullptr && n > 0)
            ::explicit_bzero(p, n);
    }

    void grow(std::size_t capacity)
    {
        char* fresh = traits::allocate(allocator_, capacity);
        if (size_ > 0)
            std::memcpy(fresh, data_, size_);
        char* old = data_;
        const std::size_t old_capacity = capacity_;
        data_ = fresh;
        capacity_ = capacity;
        if (old != nullptr) {
            wipe(old, old_capacity);
            traits::deallocate(allocator_, old, old_capacity);
        }
    }

    void release()
    {
        if (data_ == nullptr)
            return;
        wipe(data_, capacity_);
        traits::deallocate(allocator_, data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    Allocator allocator_{};
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

using password = basic_password<>;

} // namespace orvane_admin
