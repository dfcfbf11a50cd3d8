/*
 * Forwards the calls of the public serializer to the srl_xml_priv it owns, which keeps the state
 * of the document from one call to the next. Nothing is checked or caught here, so what the
 * implementation raises reaches the caller unchanged.
 */
#include "srl/xml/srl_xml.h"

#include "srl/xml/srl_xml_priv.h"

namespace trel {

// A null model makes srl_xml_priv take its default model.
srl_xml::srl_xml() : _p(std::make_unique<srl_xml_priv>(nullptr)) {}

srl_xml::srl_xml(object_model& model) : _p(std::make_unique<srl_xml_priv>(&model)) {}

// Defined here because unique_ptr needs the complete srl_xml_priv to delete it, and the header
// only declares that class.
srl_xml::~srl_xml() = default;

void srl_xml::externalize_graph(std::ostream& os, const cls_base& cls, const void* obj)
{
    _p->externalize_graph(os, cls, obj);
}

void srl_xml::externalize_object(std::ostream& os, const cls_base& cls, const void* obj)
{
    _p->externalize_object(os, cls, obj);
}

void srl_xml::externalize_object(std::ostream& os, const obj_ref& ref, const object_meta& meta)
{
    _p->externalize_object(os, ref, meta);
}

void srl_xml::internalize_graph(std::istream& is, const cls_base& expected, void** out)
{
    _p->internalize_graph(is, expected, out);
}

void srl_xml::internalize_object(std::istream& is, const cls_base& expected, void** out)
{
    _p->internalize_object(is, expected, out);
}

void srl_xml::internalize_object(std::istream& is, const cls_base*& cls, void*& obj)
{
    _p->internalize_object(is, cls, obj);
}

void srl_xml::internalize_object(std::istream& is, obj_ref& ref, object_meta& meta)
{
    _p->internalize_object(is, ref, meta);
}

void srl_xml::internalize_objects(std::istream& is, std::vector<obj_id>::const_iterator ids_begin,
                                  std::vector<obj_id>::const_iterator ids_end)
{
    _p->internalize_objects(is, ids_begin, ids_end);
}

void srl_xml::internalize_end(obj_ref& ref) { _p->internalize_end(ref); }

void srl_xml::reset() { _p->reset(); }

} // namespace trel
