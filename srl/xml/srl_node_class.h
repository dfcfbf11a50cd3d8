#pragma once
// The body of a class value: a "baselist" with one "base" element per direct
// base, then a "memberlist" with one "member" element per member of the
// class's own, each holding the value as its handler writes it.
//
// Reading finds bases by class id and members by name, in any order; what
// the class does not know is skipped, what the document leaves out keeps its
// value. Data written by an older version of the class is read through the
// class's version handler for that version: renamed members under their
// current names, removed members through their converter into the object,
// retyped members through their converter from a temporary of the stored type.

#include "rfx/descriptors/cls_class_base.h"
#include "rfx/descriptors/version_handler.h"
#include "srl/xml/srl_node.h"
#include "srl/xml/xml_node.h"

namespace trel {

class srl_node_class final : public srl_node {
public:
    static constexpr std::size_t ATTR_TYPE_IX = 0;
    static constexpr std::size_t ATTR_VERSION_IX = 1;
    static constexpr std::size_t ATTR_NAME_IX = 2;
    static constexpr const char* _attributes_base[] = {ATTR_TYPE, ATTR_VERSION};
    static constexpr const char* _attributes_member[] = {ATTR_TYPE, ATTR_VERSION, ATTR_NAME};

    explicit srl_node_class(srl_xml_priv& owner);

    bool can_externalize(const cls_base& cls) const override;
    // The stored id must be the class's own.
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override;
    void externalize(std::ostream& os, const cls_base& cls, const void* value) override;
    void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) override;

private:
    // One "member" element whose start tag was read: d its type, name its name.
    void read_member(std::istream& is, const cls_class_base& cls, const external_class_desc& stored,
                     const version_handler* handler, const external_class_desc& d, const mbr_id& name, void* value);

    xml_node<0> _baselist{NODENAME_BASELIST};
    xml_node<2> _base{NODENAME_BASE, _attributes_base};
    xml_node<0> _memberlist{NODENAME_MEMBERLIST};
    xml_node<3> _member{NODENAME_MEMBER, _attributes_member};
};

} // namespace trel
