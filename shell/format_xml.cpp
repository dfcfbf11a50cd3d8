/*
 * Turns the events of walking an object into nested XML elements: the object's element carries its
 * id, members become child elements, and sequence and map items are numbered elements inside them.
 * Start and end tags are built separately from the same names, so both depend on a stack of base
 * class prefixes being in the same state at a member's begin and end. Tag names have unsuitable
 * bytes replaced, while string values are escaped instead.
 */
#include "shell/format_xml.h"

#include "rfx/class_member.h"
#include "rfx/type_desc.h"
#include "shell/escaped_text.h"

namespace trel {

format_xml::format_xml(std::ostream& os)
    : format_ostream(os), escapes_{{'<', "&lt;"}, {'>', "&gt;"}, {'&', "&amp;"}, {'"', "&quot;"}, {'\'', "&apos;"}}
{
}

void format_xml::pop()
{
    if (!paths_.empty())
        paths_.pop_back();
}

std::string& format_xml::top()
{
    // Events outside an object still have a level to work on.
    if (paths_.empty())
        push();
    return paths_.back();
}

namespace {

// A byte that may stand in an XML name (bytes of multi-byte characters
// included): template ids hold blanks, commas and asterisks besides their
// angle brackets, and none of those may.
bool name_byte(unsigned char c)
{
    // The ranges are spelled out so that the result does not depend on the locale.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '-' || c == '.' || c >= 0x80;
}

} // namespace

// Replaces each byte that name_byte refuses with '-', so "list<int>" becomes "list-int-". The
// mapping is not reversible: different ids can give the same tag.
void format_xml::element_tag(const std::string& text)
{
    std::ostream& os = out();
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would fail the
    // test and be replaced.
    for (const char c : text)
        os.put(name_byte(static_cast<unsigned char>(c)) ? c : '-');
}

void format_xml::object_begin(const type_desc& cls, obj_id id, bool)
{
    push();
    out() << '<';
    element_tag(cls.id().text());
    out() << ' ' << key_objectid << "=\"" << static_cast<std::string>(id) << "\">";
}

void format_xml::object_end(const type_desc& cls)
{
    out() << "</";
    element_tag(cls.id().text());
    out() << '>';
    pop();
}

void format_xml::baseclass_begin(const type_desc& base)
{
    top().append(base.id().text()).append(name_separator);
}

void format_xml::baseclass_end(const type_desc& base, bool)
{
    // Takes off what baseclass_begin appended, name and separator together. A prefix shorter than
    // that is cleared, since the unsigned difference would wrap and erase would throw.
    std::string& prefix = top();
    const std::size_t n = base.id().text().size() + name_separator.size();
    prefix.erase(prefix.size() >= n ? prefix.size() - n : 0);
}

void format_xml::classmember_begin(const class_member& member)
{
    out() << '<';
    element_tag(top() + member.name().text());
    out() << '>';
}

void format_xml::classmember_end(const class_member& member, bool)
{
    out() << "</";
    // Computes the name afresh, so the closing tag matches only if everything written inside the
    // member has popped the levels it pushed.
    element_tag(top() + member.name().text());
    out() << '>';
}

void format_xml::sequence_begin(const type_desc_sequence&, int)
{
    // No tag is written here: the items stand directly inside the enclosing element, and an empty
    // sequence leaves nothing between its tags.
    push();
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
    pop();
}

void format_xml::map_begin(const type_desc_map&, int)
{
    push();
}

void format_xml::mapitem_begin(int index)
{
    out() << '<' << key_item << " index=\"" << std::to_string(index) << "\">";
}

void format_xml::mapkey_begin()
{
    // Key and value each get an element within the item, so either may hold nested markup.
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
    pop();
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
