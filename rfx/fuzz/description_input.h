// Class descriptions made from a fuzzer's bytes, for the targets that build
// layouts and serializers from them: each description chosen by one byte and
// made of words of a small vocabulary the target gives, so that the
// descriptions refer to each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc_class.h"
#include "rfx/types/type_desc_containers.h"
#include "rfx/types/type_desc_set.h"

namespace trel::fuzzing {

class description_input {
public:
    description_input(const std::uint8_t* data, std::size_t size, std::span<const std::string_view> types,
                      std::span<const std::string_view> names)
        : _p(data), _end(data + size), _types(types), _names(names)
    {
    }
    bool empty() const { return _p == _end; }
    std::uint8_t byte() { return _p == _end ? 0 : *_p++; }
    cls_id type() { return cls_id(_types[byte() % _types.size()]); }
    std::string name() { return std::string(_names[byte() % _names.size()]); }
    // The bytes not read yet.
    std::string rest() const { return std::string(reinterpret_cast<const char*>(_p), std::size_t(_end - _p)); }

private:
    const std::uint8_t* _p;
    const std::uint8_t* _end;
    std::span<const std::string_view> _types;
    std::span<const std::string_view> _names;
};

// Adds a class, sequence, map, pointer or reference description; with
// longest_array above 0 a fixed-size array of at most that length too (its
// id need not name that length: a peer says what it likes).
inline void add_description(description_input& in, type_desc_set& set, std::uint64_t longest_array = 0)
{
    unsigned kind = in.byte() % (longest_array > 0 ? 6u : 5u);
    // Without arrays the kinds after them move up one.
    if (longest_array == 0 && kind >= 3)
        ++kind;
    switch (kind) {
    case 0:
    case 1: {
        auto c = std::make_unique<type_desc_class>(in.type(), cls_version(0));
        for (int n = in.byte() % 3; n > 0; --n)
            c->add_base(std::make_unique<type_desc_class::base_class>(in.type(), cls_version(0)));
        for (int n = in.byte() % 6; n > 0; --n) {
            cls_id type = in.type();
            c->add_member(std::make_unique<class_member>(std::move(type), mbr_id(in.name())));
        }
        set.add(std::move(c));
        break;
    }
    case 2: {
        cls_id id = in.type();
        set.add(std::make_unique<type_desc_sequence>(std::move(id), in.type()));
        break;
    }
    case 3: {
        cls_id id = in.type();
        cls_id item = in.type();
        set.add(std::make_unique<type_desc_array>(std::move(id), std::move(item), in.byte() % (longest_array + 1)));
        break;
    }
    case 4: {
        cls_id id = in.type();
        cls_id key = in.type();
        set.add(std::make_unique<type_desc_map>(std::move(id), std::move(key), in.type()));
        break;
    }
    default: {
        cls_id id = in.type();
        if (in.byte() & 1)
            set.add(std::make_unique<type_desc_pointer>(std::move(id), in.type()));
        else
            set.add(std::make_unique<type_desc_smartref>(std::move(id), in.type()));
        break;
    }
    }
}

} // namespace trel::fuzzing
