#pragma once
// The "object" element that wraps every object of a document: the object's
// type, class version, id and object version as attributes, its class body
// as content. A new handler, with its own element state, serves each object.

#include "rfx/objects/object_meta.h"
#include "srl/xml/srl_node.h"
#include "srl/xml/xml_node.h"

namespace trel {

class srl_node_object final : public srl_node {
public:
    static constexpr std::size_t ATTR_TYPE_IX = 0;
    static constexpr std::size_t ATTR_VERSION_IX = 1;
    static constexpr std::size_t ATTR_OBJECTID_IX = 2;
    static constexpr std::size_t ATTR_OBJVERSION_IX = 3;
    static constexpr std::size_t ATTR_ATIME_IX = 4;
    static constexpr std::size_t ATTR_AUSER_IX = 5;
    static constexpr std::size_t ATTR_MTIME_IX = 6;
    static constexpr std::size_t ATTR_MUSER_IX = 7;
    static constexpr std::size_t ATTR_CTIME_IX = 8;
    static constexpr std::size_t ATTR_CUSER_IX = 9;
    static constexpr const char* _attributes_object[] = {ATTR_TYPE,  ATTR_VERSION, ATTR_OBJECTID, ATTR_OBJVERSION,
                                                         ATTR_ATIME, ATTR_AUSER,   ATTR_MTIME,    ATTR_MUSER,
                                                         ATTR_CTIME, ATTR_CUSER};

    explicit srl_node_object(srl_xml_priv& owner);

    // Not in the handler list: the value operations take nothing.
    bool can_externalize(const cls_base&) const override { return false; }
    bool can_internalize(const cls_id&, const cls_base&) const override { return false; }
    void externalize(std::ostream&, const cls_base&, const void*) override {}
    void internalize(std::istream&, const external_class_desc&, const cls_base&, void*) override {}

    // Writes the element of an object of class cls with the id and version
    // of meta, and records the object as written.
    void externalize(std::ostream& os, const cls_base& cls, const void* object, const object_meta& meta);
    // Reads one element into a new object of its type; sets meta's id and
    // version. No element, or one without its end tag: object_out (and
    // cls_out, in the second case) null, nothing left behind. The type must
    // be one the reader admits at that place (it raises before it creates
    // anything otherwise); a failure destroys the object and passes on.
    void internalize(std::istream& is, const cls_base*& cls_out, void*& object_out, object_meta& meta);

private:
    xml_node<10> _object{NODENAME_OBJECT, _attributes_object};
};

} // namespace trel
