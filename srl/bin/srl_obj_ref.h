#pragma once
// One object record's bytes in memory: the byte count and a heap block of
// that many bytes, or none. The holder does not own the block: copies name
// the same block, the destructor leaves it alone, and whoever allocated or
// was handed it calls destroy() exactly once. The object store keeps its
// cached records this way and hands them between threads as plain values.

#include <cstdint>
#include <new>

#include "rfx/objects/object_size.h"

namespace trel {

class srl_obj_ref {
public:
    // Size 0, no block.
    srl_obj_ref() = default;

    // Takes a new block of n bytes and sets the size to n. A block held
    // before is not freed: it may be shared with another holder.
    void alloc(object_size n)
    {
        if (n.value() < 0)
            throw std::bad_array_new_length();
        _object = new char[std::size_t(n.value())];
        _size = n;
    }
    // Frees the block and clears the pointer; the size is left.
    void destroy()
    {
        delete[] _object;
        _object = nullptr;
    }

    object_size size() const { return _size; }
    char* object() { return _object; }
    const char* object() const { return _object; }

    // Offset of the body within a record: the signed 64-bit little-endian
    // value at byte 28. The offset of a well-formed record lies inside it.
    static constexpr std::int64_t ix_object_offset = 28;
    // The body of the record held: the block plus its body offset. A block
    // too short to hold the offset, or an offset outside the block, gives
    // null rather than an address outside the block.
    char* srl_object()
    {
        const std::int64_t ix = body_offset();
        return ix < 0 ? nullptr : _object + ix;
    }
    const char* srl_object() const
    {
        const std::int64_t ix = body_offset();
        return ix < 0 ? nullptr : _object + ix;
    }

    bool operator==(const srl_obj_ref& o) const { return _object == o._object; }
    explicit operator bool() const { return _object != nullptr; }
    bool operator!() const { return _object == nullptr; }

private:
    // The body offset, or -1 when there is no body to point at.
    std::int64_t body_offset() const
    {
        if (_object == nullptr || _size.value() < ix_object_offset + 8)
            return -1;
        std::uint64_t ix = 0;
        for (int i = 7; i >= 0; --i)
            ix = (ix << 8) | static_cast<unsigned char>(_object[ix_object_offset + i]);
        return ix > std::uint64_t(_size.value()) ? -1 : std::int64_t(ix);
    }

    object_size _size;
    char* _object = nullptr;
};

} // namespace trel
