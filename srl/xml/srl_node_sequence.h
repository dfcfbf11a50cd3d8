#pragma once
// Sequences as one "sequence" element with an "item" element per item.
//
// srl_node_sequence serves sets and lists: items are read through the
// container's insert iterator, which a post-read hook commits once the whole
// graph is read (a set orders its items only then). srl_node_array serves
// vectors and fixed-size arrays: items are read in place by position.

#include <cstdint>

#include "srl/xml/srl_node.h"
#include "srl/xml/xml_node.h"

namespace trel {

class cls_array_base;

class srl_node_sequence : public srl_node {
public:
    static constexpr std::size_t ATTR_TYPE_IX = 0;
    static constexpr std::size_t ATTR_ITEMTYPE_IX = 1;
    static constexpr std::size_t ATTR_ITEMVERSION_IX = 2;
    static constexpr std::size_t ATTR_SIZE_IX = 3;
    static constexpr std::size_t ATTR_INDEX_IX = 0;
    static constexpr const char* _attributes_sequence[] = {ATTR_TYPE, ATTR_ITEMTYPE, ATTR_ITEMVERSION, ATTR_SIZE};
    static constexpr const char* _attributes_seqitem[] = {ATTR_INDEX};

    explicit srl_node_sequence(srl_xml_priv& owner);

    // Sequences that are not arrays; the stored id is not looked at.
    bool can_externalize(const cls_base& cls) const override;
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override;
    void externalize(std::ostream& os, const cls_base& cls, const void* value) override;
    // Adds the items to what the container holds.
    void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) override;

protected:
    // The start tag "sequence" with the container's class id, the item type
    // and the count.
    void write_sequence_begin(std::ostream& os, const cls_base& cls, const cls_base& item, std::uint64_t count);
    void write_item(std::ostream& os, const cls_base& item, std::uint64_t index, const void* value);

    xml_node<4> _sequence{NODENAME_SEQUENCE, _attributes_sequence};
    xml_node<1> _item{NODENAME_ITEM, _attributes_seqitem};
};

// Items go to their "index" (or the position after the previous item). A
// vector is sized once, before its items are read, to hold every position
// the element names, and never moves its items while they are read: the
// readers keep addresses into them (pointers to set when the graph is
// complete). Positions must lie within a fixed-size array, and within the
// vector's size plus the items given plus a bounded gap.
class srl_node_array final : public srl_node_sequence {
public:
    explicit srl_node_array(srl_xml_priv& owner);

    bool can_externalize(const cls_base& cls) const override;
    bool can_internalize(const cls_id& stored, const cls_base& cls) const override;
    void externalize(std::ostream& os, const cls_base& cls, const void* value) override;
    // Items the element does not give keep their values.
    void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) override;

private:
    // The position an "item" element names: its index, or `next`.
    std::uint64_t item_position(std::uint64_t next) const;
    // Grows a vector to hold every position that the items of the element
    // name; the stream is set back to where it was.
    void size_for_items(std::istream& is, const cls_array_base& cls, void* value);
};

} // namespace trel
