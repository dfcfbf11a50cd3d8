#pragma once
// The "xml" text format of objects: one element per object, named by its
// class, with the id as an attribute, and one element per member, all on
// one line; members reached through a base class are named by the base's
// id, "." and the member's name. Items of sequences and maps are
// "trel:item" elements right inside the member's element. Names and text
// are written as xml_text says, so that each line wrapped in one root
// element is namespace-well-formed XML and every character of the data is
// kept; wide strings are written as UTF-8 text.
//
//   <app.Point xmlns:trel="urn:trel" trel:objectid="0000000000000005"><x>3</x><y>4</y></app.Point>

#include <ostream>
#include <string>

#include "shell/print/member_path.h"
#include "srl/json/format_ostream.h"

namespace trel {

class format_xml : public format_ostream {
public:
    inline static const std::string format_name{"xml"};
    inline static const std::string key_objectid{"trel:objectid"};
    inline static const std::string key_item{"trel:item"};
    inline static const std::string key_key{"trel:key"};
    inline static const std::string key_value{"trel:value"};
    inline static const std::string constant_null{"null"};
    inline static const std::string name_separator{"."};
    // Declares the prefix of the format's own names on each object element.
    inline static const std::string namespace_declaration{"xmlns:trel=\"urn:trel\""};

    explicit format_xml(std::ostream& os);
    format_xml(const format_xml&) = delete;
    format_xml& operator=(const format_xml&) = delete;
    ~format_xml() = default;

    std::ostream& out() override { return stream(); }

    void object_begin(const type_desc& cls, obj_id id, bool has_content) override;
    void object_end(const type_desc& cls) override;
    void baseclass_begin(const type_desc& base) override;
    void baseclass_end(const type_desc& base, bool more_bases) override;
    void classmember_begin(const class_member& member) override;
    void classmember_end(const class_member& member, bool more_members) override;
    void sequence_begin(const type_desc_sequence& seq, int count) override;
    void seqitem_begin(int index) override;
    void seqitem_end(int index, bool more) override;
    void sequence_end(int count) override;
    void map_begin(const type_desc_map& map, int count) override;
    void mapitem_begin(int index) override;
    void mapkey_begin() override;
    void mapkey_end() override;
    void mapvalue_begin() override;
    void mapvalue_end() override;
    void mapitem_end(int index, bool more) override;
    void map_end(int count) override;

    using format_ostream::value;
    void value(obj_id v) override;
    void value(const std::string& v) override;
    void value(const std::wstring& v) override;

    // Writes the element name of a class id or member path.
    void element_tag(const std::string& text);

private:
    member_path path_;
};

} // namespace trel
