#pragma once
// The visitor through which the value of an object of a described class is
// handed out, one event at a time. The layout tree of a described class walks
// a run-time object and calls a format; each implementation decides what the
// events become (text, or assignments to a compiled object).
//
// Order of the events for one object (every implementation may rely on it):
//
//   object_begin(class, id, has content)  body of the class  object_end(class)
//
// where the body of a class (the object's, an embedded class's or a base's) is
//
//   if it has bases:   baseclasses_begin()
//                      per base: baseclass_begin(b)  body of b  baseclass_end(b, more bases)
//                      baseclasses_end(the class has members)
//   if it has members: classmembers_begin()
//                      per member: classmember_begin(m)  value of m  classmember_end(m, more members)
//                      classmembers_end()
//
// and the value of a member, item, key or value is
//
//   embedded class:  class_begin(class)  body  class_end()
//   sequence:        sequence_begin(d, n)  per item: seqitem_begin(i) value seqitem_end(i, i < n-1)
//                    sequence_end(n)
//   map:             map_begin(d, n)  per entry: mapitem_begin(i) mapkey_begin() key mapkey_end()
//                    mapvalue_begin() value mapvalue_end() mapitem_end(i, i < n-1)  map_end(n)
//   pointer:         pointer_begin()  value(id)  pointer_end()      (the null id for no target)
//   smart reference: smartref_begin()  value(id)  smartref_end()
//   primitive, string: one value() call with the overload of its type.
//
// "has content" is true when the class or a base at any depth has a member.
// Counts and indices are the run-time containers' sizes narrowed to int.

#include <string>

#include "rfx/objects/obj_id.h"
#include "rfx/types/type_name.h"

namespace trel {

class type_desc;
class type_desc_sequence;
class type_desc_map;
class class_member;

class format {
public:
    virtual void object_begin(const type_desc& /*cls*/, obj_id /*id*/, bool /*has_content*/) {}
    virtual void object_end(const type_desc& /*cls*/) {}
    virtual void baseclasses_begin() {}
    virtual void baseclass_begin(const type_desc& /*base*/) {}
    virtual void baseclass_end(const type_desc& /*base*/, bool /*more_bases*/) {}
    virtual void baseclasses_end(bool /*has_members*/) {}
    virtual void classmembers_begin() {}
    virtual void classmember_begin(const class_member& /*member*/) {}
    virtual void classmember_end(const class_member& /*member*/, bool /*more_members*/) {}
    virtual void classmembers_end() {}
    virtual void class_begin(const type_desc& /*cls*/) {}
    virtual void class_end() {}
    virtual void sequence_begin(const type_desc_sequence& /*seq*/, int /*count*/) {}
    virtual void seqitem_begin(int /*index*/) {}
    virtual void seqitem_end(int /*index*/, bool /*more*/) {}
    virtual void sequence_end(int /*count*/) {}
    virtual void map_begin(const type_desc_map& /*map*/, int /*count*/) {}
    virtual void mapitem_begin(int /*index*/) {}
    virtual void mapkey_begin() {}
    virtual void mapkey_end() {}
    virtual void mapvalue_begin() {}
    virtual void mapvalue_end() {}
    virtual void mapitem_end(int /*index*/, bool /*more*/) {}
    virtual void map_end(int /*count*/) {}
    virtual void pointer_begin() {}
    virtual void pointer_end() {}
    virtual void smartref_begin() {}
    virtual void smartref_end() {}

    virtual void value(obj_id v) = 0;
    virtual void value(const std::string& v) = 0;
    virtual void value(const std::wstring& v) = 0;
#define TREL_FORMAT_VALUE(T) virtual void value(T v) = 0;
    TREL_PRIMITIVE_TYPES(TREL_FORMAT_VALUE)
#undef TREL_FORMAT_VALUE

protected:
    // A format is owned and destroyed through its own concrete type, never
    // through a format pointer.
    format() = default;
    format(const format&) = default;
    format& operator=(const format&) = default;
    ~format() = default;
};

} // namespace trel
