#pragma once
// Member descriptors: a member's name, the descriptor of its type and its
// address inside a given object.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/descriptors/mbr_id.h"

namespace trel {

class mbr_base {
public:
    explicit mbr_base(mbr_id name) : _name(std::move(name)) {}
    mbr_base(const mbr_base&) = delete;
    mbr_base& operator=(const mbr_base&) = delete;
    virtual ~mbr_base() = default;

    // The descriptor of the member's type; a descriptor of a built-in type is
    // made on the first call.
    virtual const cls_base& get_cls() const = 0;
    virtual const void* get_const_ptr(const void* object) const = 0;
    virtual void* get_ptr(void* object) const = 0;

    const mbr_id& name() const { return _name; }

private:
    mbr_id _name;
};

// A member of type M in class T.
template <class M, class T>
class mbr final : public mbr_base {
public:
    mbr(M T::*member, mbr_id name) : mbr_base(std::move(name)), _offset(offset_of(member)) {}

    const cls_base& get_cls() const override { return cls_reg::get_cls_base<std::remove_cv_t<M>>(); }
    const void* get_const_ptr(const void* object) const override { return static_cast<const char*>(object) + _offset; }
    void* get_ptr(void* object) const override { return static_cast<char*>(object) + _offset; }

    std::int64_t offset() const { return _offset; }

private:
    // A data member pointer holds the member's byte offset in the object
    // (the platform's C++ ABI); reading it needs no object.
    static std::int64_t offset_of(M T::*member)
    {
        static_assert(sizeof(member) == sizeof(std::ptrdiff_t));
        return std::bit_cast<std::ptrdiff_t>(member);
    }

    std::int64_t _offset;
};

} // namespace trel
