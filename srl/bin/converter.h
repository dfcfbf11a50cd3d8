#pragma once
// Conversion of a stored primitive value to the primitive type of the member
// it is read into, chosen once when a stored serializer is reconnected.
//
// The types, by class id and byte size: trel::uint8 (1), trel::uint16 (2),
// trel::uint32 (4), trel::uint64 (8), trel::sint8 (1), trel::sint16 (2),
// trel::sint32 (4), trel::sint64 (8), trel::wchar (4, signed),
// trel::bool (1), trel::float (4), trel::double (8), trel::ldouble (16,
// the 80-bit value in the first 10 bytes). Values convert as the language
// converts them on x86-64: integers wrap to the target's width after sign or
// zero extension; anything to bool is "not zero" (a NaN is true); integers
// to floating round to nearest. Where the language leaves the result open
// the conversion still gives a defined value: a floating value converted to
// an integer is truncated toward zero and held to the target's range, NaN
// giving 0.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "rfx/descriptors/cls_id.h"
#include "rfx/objects/object_size.h"

namespace trel {

class converter_same;

class converter {
public:
    // Turns the stored value at source into a run-time value at destination.
    virtual void operator()(const char* source, char* destination) const = 0;
    virtual ~converter() = default;
    // This converter as a plain copy, or null.
    virtual const converter_same* as_same() const { return nullptr; }
};

// Copies the bytes unchanged (source and destination may overlap).
class converter_same final : public converter {
public:
    explicit converter_same(std::size_t size) : _size(size) {}
    const converter_same* as_same() const override { return this; }
    void operator()(const char* source, char* destination) const override;
    std::size_t size() const { return _size; }

private:
    std::size_t _size;
};

// A stored A converted to a run-time B; made for every ordered pair of the
// 13 types.
template <class A, class B>
class converter_any2any final : public converter {
public:
    void operator()(const char* source, char* destination) const override;
};

class converter_factory {
public:
    // Equal ids and sizes copy (a bool is made 0 or 1); otherwise the pair
    // must be two types of the table, each with its own size. Anything else
    // raises exception_no_suitable_conversion.
    std::unique_ptr<converter> create(const cls_id& stored, object_size stored_size, const cls_id& runtime,
                                      object_size runtime_size) const;
    // Null unless stored names T with T's size; then the converter from T
    // to the run-time type of the table that matches, or null.
    template <class T>
    std::unique_ptr<converter> create_2nd(const cls_id& stored, object_size stored_size, const cls_id& runtime,
                                          object_size runtime_size) const;

    // Whether id and size name a type of the table.
    static bool in_table(const cls_id& id, object_size size);
    // The table's size for the id, 0 for an id outside the table.
    static std::size_t table_size(const cls_id& id);
};

} // namespace trel
