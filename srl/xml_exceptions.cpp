/*
 * Composes the missing-handler messages at construction and keeps class ids, not references to the
 * descriptors.
 */
#include "srl/xml_exceptions.h"

#include "rfx/descriptors/cls_base.h"

namespace trel {

exception_no_externalizer::exception_no_externalizer(const cls_base& cls)
    : _cls(cls.clsid()), _text("no externalizer for " + cls.clsid().text())
{
}
exception_no_externalizer::~exception_no_externalizer() = default;

// The stored class is given by id alone, so no descriptor for it is needed here.
exception_no_internalizer::exception_no_internalizer(const cls_id& stored, const cls_base& cls)
    : _stored(stored), _cls(cls.clsid()), _text("no internalizer for " + stored.text() + " to " + cls.clsid().text())
{
}
exception_no_internalizer::~exception_no_internalizer() = default;

} // namespace trel
