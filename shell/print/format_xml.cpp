#include "shell/print/format_xml.h"

#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc.h"
#include "shell/print/escaped_text.h"

namespace trel {

format_xml::format_xml(std::ostream& os)
    : format_ostream(os),
      path_(name_separator),
      escapes_{{'<', "&lt;"}, {'>', "&gt;"}, {'&', "&amp;"}, {'"', "&quot;"}, {'\'', "&apos;"}}
{
}

namespace {

// A byte that may stand in an XML name (bytes of multi-byte characters
// included): template ids hold blanks, commas and asterisks besides their
// angle brackets, and none of those may.
bool name_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '-' || c == '.' || c >= 0x80;
}

} // namespace

void format_xml::element_tag(const std::string& text)
{
    std::ostream& os = out();
    for (const char c : text)
        os.put(name_byte(static_cast<unsigned char>(c)) ? c : '-');
}

void format_xml::object_begin(const type_desc& cls, obj_id id, bool)
{
    path_.push();
    out() << '<';
    element_tag(cls.id().text());
    out() << ' ' << key_objectid << "=\"" << static_cast<std::string>(id) << "\">";
}

void format_xml::object_end(const type_desc& cls)
{
    out() << "</";
    element_tag(cls.id().text());
    out() << '>';
    path_.pop();
}

void format_xml::baseclass_begin(const type_desc& base)
{
    path_.enter_base(base.id().text());
}

void format_xml::baseclass_end(const type_desc& base, bool)
{
    path_.leave_base(base.id().text());
}

void format_xml::classmember_begin(const class_member& member)
{
    out() << '<';
    element_tag(path_.prefix() + member.name().text());
    out() << '>';
}

void format_xml::classmember_end(const class_member& member, bool)
{
    out() << "</";
    element_tag(path_.prefix() + member.name().text());
    out() << '>';
}

void format_xml::sequence_begin(const type_desc_sequence&, int)
{
    path_.push();
}

void format_xml::seqitem_begin(int index)
{
    out() << '<' << key_item << " index=\"" << std::to_string(index) << "\">";
}

void format_xml::seqitem_end(int, bool)
{
    out() << "</" << key_item << '>';
}

void format_xml::sequence_end(int)
{
    path_.pop();
}

void format_xml::map_begin(const type_desc_map&, int)
{
    path_.push();
}

void format_xml::mapitem_begin(int index)
{
    out() << '<' << key_item << " index=\"" << std::to_string(index) << "\">";
}

void format_xml::mapkey_begin()
{
    out() << '<' << key_key << '>';
}

void format_xml::mapkey_end()
{
    out() << "</" << key_key << '>';
}

void format_xml::mapvalue_begin()
{
    out() << '<' << key_value << '>';
}

void format_xml::mapvalue_end()
{
    out() << "</" << key_value << '>';
}

void format_xml::mapitem_end(int, bool)
{
    out() << "</" << key_item << '>';
}

void format_xml::map_end(int)
{
    path_.pop();
}

void format_xml::value(obj_id v)
{
    if (v == obj_id::null())
        out() << constant_null;
    else
        out() << static_cast<std::string>(v);
}

void format_xml::value(const std::string& v)
{
    std::ostream& os = out();
    write_escaped(os, v, escapes_);
}

} // namespace trel
