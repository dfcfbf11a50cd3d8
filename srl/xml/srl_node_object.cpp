/*
 * Writes and reads one object element, with class, version and identity in the attributes and the
 * body between the tags left to _owner. Reading goes from the attributes to the class lookup, the
 * admission check, creation and the body. Only after the end tag does _owner.object_read receive
 * the object; until then a failure here destroys it.
 */
#include "srl/xml/srl_node_object.h"

#include <string>

#include "rfx/descriptors/cls_reg.h"
#include "srl/srl_exceptions.h"
#include "srl/xml/srl_xml_priv.h"

namespace trel {

srl_node_object::srl_node_object(srl_xml_priv& owner) : srl_node(owner) {}

void srl_node_object::externalize(std::ostream& os, const cls_base& cls, const void* object, const object_meta& meta)
{
    _object.value(ATTR_TYPE_IX) = srl_xml_priv::xml_type(cls);
    _object.value(ATTR_VERSION_IX) = version_text(cls);
    _object.value(ATTR_OBJECTID_IX) = static_cast<std::string>(meta.id());
    _object.value(ATTR_OBJVERSION_IX) =
        meta.version() == obj_version::base_version() ? std::string() : static_cast<std::string>(meta.version());
    _object.write_begin(os);
    _owner.externalize(os, cls, object);
    _object.write_end(os);
    _owner.written(object);
}

void srl_node_object::internalize(std::istream& is, const cls_base*& cls_out, void*& object_out, object_meta& meta)
{
    object_out = nullptr;
    if (!_object.read_begin(is))
        return;
    const external_class_desc d(_object.value(ATTR_TYPE_IX), _object.value(ATTR_VERSION_IX));
    meta.id(obj_id(_object.value(ATTR_OBJECTID_IX)));
    meta.version(obj_version(_object.value(ATTR_OBJVERSION_IX)));
    const cls_base& s = cls_reg::get_cls(d.id);
    // Replaced before admit, holder and object_read, so that all three work with the same id.
    if (meta.id() == obj_id::na())
        meta.id(obj_id().generate());

    // Always a new object: one recorded under the same id in the object list
    // may be of another class, gone, or owned by someone else.
    _owner.admit(s, meta.id());
    _owner.holder(meta.id());
    void* object = s.create();
    if (!object)
        throw exception_read_failed("cannot create an object of class " + s.clsid().text());

    // Taken after creation and before the body, so a rollback drops only what this body queued and
    // keeps the entries of objects read earlier.
    const srl_xml_priv::mark m = _owner.here();
    try {
        _owner.internalize(s, is, d, s, object);
    } catch (...) {
        // Queued entries go before the object, because they can hold addresses of fields inside
        // it.
        _owner.discard_since(m);
        s.destroy(object);
        cls_out = nullptr;
        throw;
    }
    if (!_object.read_end(is)) {
        // Incomplete: nothing of it stays behind.
        _owner.discard_since(m);
        s.destroy(object);
        cls_out = nullptr;
        return;
    }
    _owner.object_read(meta.id(), s, object);
    cls_out = &s;
    object_out = object;
}

} // namespace trel
