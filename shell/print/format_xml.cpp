/*
 * Writes an object as nested XML elements while begin and end calls walk through it. Base class
 * calls write nothing themselves; they only change the prefix that path_ gives to member names.
 * Sequences and maps push and pop path_ and leave the tags to their item, key and value calls.
 * Since elements mark where a value ends, the flags that say whether more follows are not used.
 */
#include "shell/print/format_xml.h"

#include <cstdint>

#include "rfx/descriptors/class_member.h"
#include "rfx/types/type_desc.h"
#include "shell/print/xml_text.h"
#include "srl/json/json_utf8.h"

namespace trel {

format_xml::format_xml(std::ostream& os) : format_ostream(os), path_(name_separator) {}

// Opening and closing tags both pass through here, so that a converted name is the same in both.
void format_xml::element_tag(const std::string& text) { out() << xml_text::name(text); }

void format_xml::object_begin(const type_desc& cls, obj_id id, bool)
{
    path_.push();
    out() << '<';
    element_tag(cls.id().text());
    out() << ' ' << namespace_declaration << ' ' << key_objectid << "=\"" << static_cast<std::string>(id) << "\">";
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
    // The name is built again from path_, which must be back where classmember_begin found it. A
    // push without its pop inside the member's value would give a closing tag that does not match.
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

void format_xml::value(const std::string& v) { xml_text::write(out(), v); }

void format_xml::value(const std::wstring& v)
{
    // UTF-8 where the characters are Unicode scalar values; any other code
    // as the element that stands for a character XML cannot hold.
    std::string text;
    for (const wchar_t c : v) {
        if (json_utf8::is_scalar(c)) {
            json_utf8::append(text, c);
            continue;
        }
        // The text collected so far goes out first, so that the character's element lands in its
        // place: for a, an unpaired surrogate and b, a is written before the element and b after
        // it.
        xml_text::write(out(), text);
        text.clear();
        // wchar_t is signed on some platforms; the cast turns a negative value into an unsigned
        // code.
        xml_text::write_char(out(), static_cast<std::uint32_t>(c));
    }
    xml_text::write(out(), text);
}

} // namespace trel
