#pragma once
// Serializer ids kept once for the whole process. Every stored version names
// the serializer of its record, and all the objects of one class share it:
// a version holds the address of the one copy (8 bytes) instead of the
// 32-byte id. Copies are never dropped, so an address stays valid for the
// life of the process; there are as many as distinct ids were met.

#include <string>

#include "srl/srl_id.h"

namespace trel {

// The pooled copy of id; looking up an id the calling thread looked up last
// takes no lock.
const srl_id& pooled(const srl_id& id);

// A serializer id held as the address of its pooled copy. It reads as the
// id itself wherever a `const srl_id&` is asked for.
class pooled_srl_id {
public:
    // The null id (all zero).
    pooled_srl_id() noexcept;
    pooled_srl_id(const srl_id& id) : _id(&pooled(id)) {}
    pooled_srl_id& operator=(const srl_id& id)
    {
        _id = &pooled(id);
        return *this;
    }

    const srl_id& get() const noexcept { return *_id; }
    operator const srl_id&() const noexcept { return *_id; }
    explicit operator std::string() const { return static_cast<std::string>(*_id); }

    // One copy per id: equal ids have the same address.
    bool operator==(const pooled_srl_id& o) const noexcept { return _id == o._id; }
    bool operator==(const srl_id& o) const { return *_id == o; }

private:
    const srl_id* _id;
};

} // namespace trel
