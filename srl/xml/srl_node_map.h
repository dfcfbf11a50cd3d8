#pragma once
// Maps as one "map" element with an "item" element per entry, each holding a
// "key" and a "value" element. No count is written. Entries are read through
// the map's insert iterator, committed by a post-read hook; of equal keys the
// first stays, and so does an entry the map held before.

#include "srl/xml/srl_node.h"
#include "srl/xml/xml_node.h"

namespace trel {

class srl_node_map final : public srl_node {
public:
    static constexpr std::size_t ATTR_TYPE_IX = 0;
    static constexpr std::size_t ATTR_KEYTYPE_IX = 1;
    static constexpr std::size_t ATTR_KEYVERSION_IX = 2;
    static constexpr std::size_t ATTR_VALUETYPE_IX = 3;
    static constexpr std::size_t ATTR_VALUEVERSION_IX = 4;
    static constexpr const char* _attributes_map[] = {ATTR_TYPE, ATTR_KEYTYPE, ATTR_KEYVERSION, ATTR_VALUETYPE,
                                                      ATTR_VALUEVERSION};

    explicit srl_node_map(srl_xml_priv& owner);

    bool can_externalize(const cls_base& cls) const override;
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override;
    void externalize(std::ostream& os, const cls_base& cls, const void* value) override;
    void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) override;

private:
    xml_node<5> _map{NODENAME_MAP, _attributes_map};
    xml_node<0> _item{NODENAME_ITEM};
    xml_node<0> _key{NODENAME_KEY};
    xml_node<0> _value{NODENAME_VALUE};
};

} // namespace trel
