#pragma once
// Typed sets of literal values: the right operand of "in_seq". The sets
// exist for the types of literal_types.h; each keeps its values ascending,
// once each.

#include <cstring>
#include <set>
#include <type_traits>

#include "query/literal_types.h"
#include "rfx/descriptors/cls.h"
#include "rfx/types/type_name.h"

namespace trel {

class SequenceTypePriv {
public:
    static cls<SequenceTypePriv> kmv_class;
    static void kmv_class_init(cls<SequenceTypePriv>&) {}

    SequenceTypePriv() = default;
    SequenceTypePriv(const SequenceTypePriv&) = delete;
    SequenceTypePriv& operator=(const SequenceTypePriv&) = delete;
    virtual ~SequenceTypePriv();

    // Adds the value at the address, read as the set's item type. Does
    // nothing here.
    virtual void insert(const void* value);

    // A new empty set of T when id is the class id that selects T (see
    // create_sequence), else null. The caller owns the set.
    template <class T>
    static SequenceTypePriv* create(const cls_id& id);

    // The set for items of that class, made by the first type whose class id
    // matches: "trel::bool", "trel::uint8" (unsigned 8-bit numbers, also for
    // char items), "trel::sint8", "trel::wchar", "trel::sint16",
    // "trel::uint16", "trel::sint32", "trel::uint32", "trel::sint64",
    // "trel::uint64", "trel::float", "trel::double", "trel::ldouble",
    // "trel::string", "trel::wstring" and the class id of obj_id. Null for any
    // other item class: time points included, since no set of them can travel.
    static SequenceTypePriv* create_sequence(const cls_base& item);
};

template <class T>
class SequenceType : public SequenceTypePriv {
public:
    using value_set = std::set<T>;

    static cls<SequenceType<T>> kmv_class;
    static void kmv_class_init(cls<SequenceType<T>>& c)
    {
        c.template base<SequenceTypePriv>();
        c.member(&SequenceType<T>::_sequence, "_sequence");
    }

    SequenceType() = default;
    ~SequenceType() override = default;

    void insert(const void* value) override
    {
        if constexpr (std::is_arithmetic_v<T>) {
            // Items of another type of the same size and class id (a signed
            // char for a char, a long long for a long) are read bytewise.
            T v;
            std::memcpy(&v, value, sizeof(T));
            _sequence.insert(v);
        } else {
            _sequence.insert(*static_cast<const T*>(value));
        }
    }

    const value_set& values() const { return _sequence; }

private:
    value_set _sequence;
};

template <class T>
SequenceTypePriv* SequenceTypePriv::create(const cls_id& id)
{
    if constexpr (std::is_same_v<T, obj_id>) {
        if (id != cls_reg::get_cls<obj_id>().clsid())
            return nullptr;
    } else {
        if (id.text() != type_name<T>::name())
            return nullptr;
    }
    return new SequenceType<T>();
}

#define TREL_DECLARE_SEQUENCE_TYPE(type, spelling)                                                           \
    template <>                                                                                              \
    cls<SequenceType<type>> SequenceType<type>::kmv_class;
TREL_QUERY_LITERAL_TYPES(TREL_DECLARE_SEQUENCE_TYPE)
#undef TREL_DECLARE_SEQUENCE_TYPE

} // namespace trel
