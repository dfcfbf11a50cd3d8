/*
 * Reads and writes std::string and std::wstring values as element text. Each handler accepts just
 * the one class it keeps in _own, and takes stored primitives as well as stored strings. Narrow
 * text goes directly through write_text and read_text, while wide text passes through the
 * converter _cvt and a string stream in between.
 */
#include <sstream>
#include <string>

#include "srl/xml/srl_node_primitive.h"

namespace trel {

namespace {

// Strings take values stored as strings or as any primitive. The stored id
// is looked up first, so an unknown one ends the read here.
bool stored_as_text(const cls_id& stored)
{
    const cls_base& s = cls_reg::get_cls(stored);
    return s.is_primitive() || s.is_string();
}

} // namespace

srl_node_string::srl_node_string(srl_xml_priv& owner) : srl_node(owner), _own(cls_reg::get_cls<std::string>()) {}

bool srl_node_string::can_externalize(const cls_base& cls) const
{
    return cls.is_string() && cls.clsid() == _own.clsid();
}

bool srl_node_string::can_internalize(const cls_id& stored, const cls_base& cls) const
{
    // Computed before cls is tested, so the stored id is looked up for whatever class the
    // dispatcher asks about, not just for strings.
    const bool text = stored_as_text(stored);
    return cls.is_string() && text && cls.clsid() == _own.clsid();
}

void srl_node_string::externalize(std::ostream& os, const cls_base&, const void* value)
{
    write_text(os, *static_cast<const std::string*>(value));
}

void srl_node_string::internalize(std::istream& is, const external_class_desc&, const cls_base&, void* value)
{
    *static_cast<std::string*>(value) = read_text(is);
}

srl_node_wstring::srl_node_wstring(srl_xml_priv& owner) : srl_node(owner), _own(cls_reg::get_cls<std::wstring>())
{
}

bool srl_node_wstring::can_externalize(const cls_base& cls) const
{
    return cls.is_string() && cls.clsid() == _own.clsid();
}

bool srl_node_wstring::can_internalize(const cls_id& stored, const cls_base& cls) const
{
    const bool text = stored_as_text(stored);
    return cls.is_string() && text && cls.clsid() == _own.clsid();
}

void srl_node_wstring::externalize(std::ostream& os, const cls_base&, const void* value)
{
    std::ostringstream text;
    // The converter writes to a stream, so the multibyte text is collected first and then handed
    // to write_text as one string.
    _cvt->to_mbs(*static_cast<const std::wstring*>(value), text);
    write_text(os, text.str());
}

void srl_node_wstring::internalize(std::istream& is, const external_class_desc&, const cls_base&, void* value)
{
    std::istringstream text(read_text(is));
    _cvt->to_wcs(text, *static_cast<std::wstring*>(value));
}

} // namespace trel
