#pragma once
// Failures of the XML serializer: no handler for a class; the syntax errors of
// the element reader are in srl/xml/xml_syntax_exceptions.h.

#include <exception>
#include <string>

#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"
#include "srl/exception_kmv_srl_base.h"
#include "srl/xml/xml_syntax_exceptions.h"

namespace trel {

// No handler writes values of a class. "no externalizer for " and the class id.
class exception_no_externalizer : public exception_kmv_srl_base {
public:
    explicit exception_no_externalizer(const cls_base& cls);
    ~exception_no_externalizer() override;
    const char* what() const noexcept override { return _text.c_str(); }

    const cls_id& clsid() const { return _cls; }

private:
    cls_id _cls;
    std::string _text;
};

// No handler reads a value stored as one class into another.
// "no internalizer for " stored " to " class id.
class exception_no_internalizer : public exception_kmv_srl_base {
public:
    exception_no_internalizer(const cls_id& stored, const cls_base& cls);
    ~exception_no_internalizer() override;
    const char* what() const noexcept override { return _text.c_str(); }

    const cls_id& stored() const { return _stored; }
    const cls_id& clsid() const { return _cls; }

private:
    cls_id _stored;
    cls_id _cls;
    std::string _text;
};

} // namespace trel
