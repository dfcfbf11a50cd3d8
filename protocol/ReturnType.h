#pragma once
// The form in which a select or fetch wants its batch, one byte on the wire:
// 0 Object (the objects, with everything they refer to), 1 ObjectId (the
// ids), 2 Meta (one metadata record per object), 3 ExtNode (generic
// instances; referenced objects only with fetch option bit 30), 4 Count (a
// count query, never a batch). Registered by the unit of CmdSelectBase.

#include "rfx/descriptors/cls.h"

namespace trel {

class ReturnType {
public:
    static cls<ReturnType> kmv_class; // "trel::ReturnType"
    static void kmv_class_init(cls<ReturnType>& c);

    ReturnType() = default;
    explicit ReturnType(char code) : _type(code) {}

    static ReturnType Object() { return ReturnType(0); }
    static ReturnType ObjectId() { return ReturnType(1); }
    static ReturnType Meta() { return ReturnType(2); }
    static ReturnType ExtNode() { return ReturnType(3); }
    static ReturnType Count() { return ReturnType(4); }

    // The code as an unsigned byte: codes above 4 (also those that a signed
    // char would show as negative) name no form.
    unsigned char code() const { return static_cast<unsigned char>(_type); }
    bool operator==(const ReturnType& o) const { return _type == o._type; }

private:
    // Reflected.
    char _type = 0;
};

} // namespace trel
