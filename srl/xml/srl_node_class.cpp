/*
 * Writes a class value by handing its bases and members one at a time back to the owning
 * serializer, and reads it by looking each stored element up in the class's descriptors. Either
 * way the recursion may return to this same handler, so its four element objects are shared by all
 * nesting levels. Values that need a converter are first read into a temporary, and a mark in the
 * owner separates the work put off for that temporary from the rest.
 */
#include "srl/xml/srl_node_class.h"

#include "rfx/descriptors/cls_reg.h"
#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml_priv.h"
#include "srl/xml_exceptions.h"

namespace trel {

namespace {

// Reads a value into a temporary of class s, settles it and hands it to
// `use`, then destroys it.
template <class Use>
void read_temporary(srl_xml_priv& owner, const cls_base& context, std::istream& is, const external_class_desc& d,
                    const cls_base& s, Use use)
{
    void* tmp = s.create();
    if (!tmp)
        throw exception_read_failed("cannot create a value of class " + s.clsid().text());
    // Taken before reading, so that settling or discarding touches only what the content of this
    // temporary queued.
    const srl_xml_priv::mark m = owner.here();
    try {
        owner.internalize(context, is, d, s, tmp);
        // Work put off while reading, such as the commit of a map inside the value, has to be done
        // before the converter looks at the temporary.
        owner.settle_since(m);
        use(tmp);
    } catch (...) {
        // Comes before destroy, since queued hooks may still point into the temporary.
        owner.discard_since(m);
        s.destroy(tmp);
        throw;
    }
    s.destroy(tmp);
}

} // namespace

srl_node_class::srl_node_class(srl_xml_priv& owner) : srl_node(owner) {}

bool srl_node_class::can_externalize(const cls_base& cls) const { return cls.is_class(); }

bool srl_node_class::can_internalize(const cls_id& stored, const cls_base& cls) const
{
    // The version is not compared: data of an older version is accepted too and sorted out member
    // by member in read_member.
    return cls.is_class() && stored == cls.clsid();
}

void srl_node_class::externalize(std::ostream& os, const cls_base& cls, const void* value)
{
    const auto& c = dynamic_cast<const cls_class_base&>(cls);
    if (!c.get_bases().empty()) {
        _baselist.write_begin(os);
        for (const cls_base* b : c.get_bases()) {
            // Set anew on each pass and written out by write_begin before the nested call, because
            // a base that has bases of its own overwrites these values.
            _base.value(ATTR_TYPE_IX) = srl_xml_priv::xml_type(*b);
            _base.value(ATTR_VERSION_IX) = version_text(*b);
            _base.write_begin(os);
            _owner.externalize(os, *b, c.cast_up(*b, value));
            _base.write_end(os);
        }
        _baselist.write_end(os);
    }
    if (!c.get_members().empty()) {
        _memberlist.write_begin(os);
        for (const mbr_base* m : c.get_members()) {
            const cls_base& t = m->get_cls();
            _member.value(ATTR_TYPE_IX) = srl_xml_priv::xml_type(t);
            _member.value(ATTR_VERSION_IX) = version_text(t);
            _member.value(ATTR_NAME_IX) = m->name().text();
            _member.write_begin(os);
            _owner.externalize(os, t, m->get_const_ptr(value));
            _member.write_end(os);
        }
        _memberlist.write_end(os);
    }
}

void srl_node_class::internalize(std::istream& is, const external_class_desc& stored, const cls_base& cls, void* value)
{
    const auto& c = dynamic_cast<const cls_class_base&>(cls);
    if (_baselist.read_begin(is)) {
        while (_base.read_begin(is)) {
            const external_class_desc d(_base.value(ATTR_TYPE_IX), _base.value(ATTR_VERSION_IX));
            if (const cls_base* b = c.get_base(d.id))
                _owner.internalize(c, is, d, *b, c.cast_up(*b, value));
            else
                skip_content(is);
            _base.read_end(is);
        }
        _baselist.read_end(is);
    }
    if (_memberlist.read_begin(is)) {
        const version_handler* handler = c.get_version_handler(stored.version);
        while (_member.read_begin(is)) {
            const external_class_desc d(_member.value(ATTR_TYPE_IX), _member.value(ATTR_VERSION_IX));
            const mbr_id name(_member.value(ATTR_NAME_IX));
            read_member(is, c, stored, handler, d, name, value);
            _member.read_end(is);
        }
        _memberlist.read_end(is);
    }
}

void srl_node_class::read_member(std::istream& is, const cls_class_base& cls, const external_class_desc& stored,
                                 const version_handler* handler, const external_class_desc& d, const mbr_id& name,
                                 void* value)
{
    // A member the class no longer has: its converter applies the stored
    // value to the object.
    if (const member_cvt_base* removed = handler ? handler->get_mbr_removed(name) : nullptr) {
        const cls_base& s = cls_reg::get_cls(d.id);
        // The converter works on untyped pointers, so both ends are compared first: its target
        // must be this whole class, its source the class named in the document.
        if (removed->target_cls().clsid() == cls.clsid() && removed->source_cls().clsid() == s.clsid()) {
            read_temporary(_owner, cls, is, d, s, [&](void* tmp) { removed->convert(value, tmp); });
            return;
        }
        // Stored as another type than the converter takes: read on as any
        // member of that name, so that the element is consumed either way.
    }

    // The member under its current name.
    const mbr_base* m = cls.get_member(stored.version, name);
    if (!m) {
        skip_content(is);
        return;
    }
    const cls_base& t = m->get_cls();
    try {
        _owner.internalize(cls, is, d, t, m->get_ptr(value));
    } catch (const exception_no_internalizer& e) {
        // Only the choice of a handler for this very member is converted;
        // nothing of the element has been read then.
        const member_cvt_base* cvt = handler ? handler->get_mbr_cvt(m->name()) : nullptr;
        // An exception naming other classes comes from deeper inside the value, when part of the
        // element is already consumed, so it is passed on.
        if (!cvt || e.stored() != d.id || e.clsid() != t.clsid())
            throw;
        const cls_base& s = cls_reg::get_cls(d.id);
        if (cvt->target_cls().clsid() != t.clsid() || cvt->source_cls().clsid() != s.clsid())
            throw;
        // The stream still stands at the start of the content, so the value can be read from there
        // as class s. If the member is now of class A and the document says B, the converter must
        // turn B into A.
        read_temporary(_owner, cls, is, d, s, [&](void* tmp) { cvt->convert(m->get_ptr(value), tmp); });
    }
}

} // namespace trel
