#pragma once
// Failures of the XML serializer: no handler for a class, and the syntax
// errors of the element reader.

#include <exception>
#include <string>

#include "rfx/cls_fwd.h"
#include "rfx/cls_id.h"
#include "srl/exception_kmv_srl_base.h"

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

// Base of the XML syntax errors. It derives from the standard exception
// directly, so handlers of serializer failures (exception_kmv_base) let it
// pass. The message is the text, " on row ", the row, " col ", the column.
class exception_kmv_xmlnode_base : public std::exception {
public:
    // A null text is taken as empty.
    exception_kmv_xmlnode_base(const char* text, unsigned long row, unsigned long col);
    ~exception_kmv_xmlnode_base() override;
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// An attribute name not followed by '='. The element reader passes the class
// name itself as the text.
class exeption_expected_assignment : public exception_kmv_xmlnode_base {
public:
    using exception_kmv_xmlnode_base::exception_kmv_xmlnode_base;
    ~exeption_expected_assignment() override;
};

// An attribute value that does not begin with a quotation mark or an
// apostrophe. The element reader passes the class name itself as the text.
class exeption_expected_quotation : public exception_kmv_xmlnode_base {
public:
    using exception_kmv_xmlnode_base::exception_kmv_xmlnode_base;
    ~exeption_expected_quotation() override;
};

} // namespace trel
