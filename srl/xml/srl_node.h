#pragma once
// The base of the XML element handlers: one handler per kind of value
// (primitives, strings, classes, containers, pointers and references). The
// serializer keeps one instance of each in a fixed list and hands every value
// to the first one that takes its class.
//
// Handlers write and read the content of an element that their caller opens
// and closes; they are reentrant (a class member may be of the handler's own
// kind), so the attribute values of their element readers are copied out
// before anything nested is read.

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "rfx/descriptors/cls_base.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"
#include "srl/xml/char_traits.h"
#include "srl/xml/chr_cvt.h"
#include "srl/xml/xml_encoder.h"

namespace trel {

class srl_xml_priv;

// What a document says about the class of a stored value: a pair of
// attributes such as "item.type" and "item.version". An empty version is 0.
struct external_class_desc {
    external_class_desc() = default;
    external_class_desc(const std::string& type, const std::string& version) : id(type), version(version) {}

    cls_id id;
    cls_version version;
};

class srl_node {
public:
    // Element names.
    static constexpr const char* NODENAME_OBJECTLIBRARY = "objectlibrary";
    static constexpr const char* NODENAME_OBJECT = "object";
    static constexpr const char* NODENAME_BASELIST = "baselist";
    static constexpr const char* NODENAME_BASE = "base";
    static constexpr const char* NODENAME_MEMBERLIST = "memberlist";
    static constexpr const char* NODENAME_MEMBER = "member";
    static constexpr const char* NODENAME_SEQUENCE = "sequence";
    static constexpr const char* NODENAME_ITEM = "item";
    static constexpr const char* NODENAME_MAP = "map";
    static constexpr const char* NODENAME_KEY = "key";
    static constexpr const char* NODENAME_VALUE = "value";

    // Attribute names.
    static constexpr const char* ATTR_TYPE = "type";
    static constexpr const char* ATTR_VERSION = "version";
    static constexpr const char* ATTR_NAME = "name";
    static constexpr const char* ATTR_SIZE = "size";
    static constexpr const char* ATTR_INDEX = "index";
    static constexpr const char* ATTR_OBJECTID = "id";
    static constexpr const char* ATTR_OBJVERSION = "object.version";
    static constexpr const char* ATTR_ITEMTYPE = "item.type";
    static constexpr const char* ATTR_ITEMVERSION = "item.version";
    static constexpr const char* ATTR_KEYTYPE = "key.type";
    static constexpr const char* ATTR_KEYVERSION = "key.version";
    static constexpr const char* ATTR_VALUETYPE = "value.type";
    static constexpr const char* ATTR_VALUEVERSION = "value.version";
    static constexpr const char* ATTR_ATIME = "atime";
    static constexpr const char* ATTR_AUSER = "auser";
    static constexpr const char* ATTR_MTIME = "mtime";
    static constexpr const char* ATTR_MUSER = "muser";
    static constexpr const char* ATTR_CTIME = "ctime";
    static constexpr const char* ATTR_CUSER = "cuser";
    static constexpr const char* ATTR_SERIALIZER = "serializer";
    static constexpr const char* ATTR_SERIALIZER_VERSION = "serializer.version";

    explicit srl_node(srl_xml_priv& owner);
    srl_node(const srl_node&) = delete;
    srl_node& operator=(const srl_node&) = delete;
    virtual ~srl_node();

    // Whether this handler writes values of class cls.
    virtual bool can_externalize(const cls_base& cls) const = 0;
    // Whether this handler reads a value stored as class `stored` into a
    // value of class cls. Tests that look the stored id up raise
    // exception_unknown_type for an id the registry does not hold.
    virtual bool can_internalize(const cls_id& stored, const cls_base& cls) const = 0;
    virtual void externalize(std::ostream& os, const cls_base& cls, const void* value) = 0;
    virtual void internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value) = 0;

    // The version text of a class: empty (not written) for version 0.
    static std::string version_text(const cls_base& cls);

protected:
    // Writes text with '<', '>' and '&' escaped.
    void write_text(std::ostream& os, std::string_view text) const { _encoder.escape(os, text); }
    // The decoded element text up to the '<' of the next tag (not taken) or
    // the end of the input.
    std::string read_text(std::istream& is);
    // Skips the content of an element whose start tag was read, up to its
    // end tag (not taken), without looking at names, attributes or texts;
    // stops at the end of the input.
    static void skip_content(std::istream& is);

    srl_xml_priv& _owner;
    xml_encoder<char_traits<char>> _encoder;
    const chr_cvt* _cvt;
};

} // namespace trel
