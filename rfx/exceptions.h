#pragma once
// Failures of reflection. They stay inside the process: none is sent as such.

#include <string>

#include "error/exception.h"
#include "rfx/descriptors/cls_fwd.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/descriptors/cls_version.h"

namespace trel {

// Base of every reflection and serialization failure.
class exception_kmv_base : public exception {
public:
    using exception::exception;
    ~exception_kmv_base() override;
};

// Base of the reflection failures.
class exception_kmv_rfx_base : public exception_kmv_base {
public:
    using exception_kmv_base::exception_kmv_base;
    ~exception_kmv_rfx_base() override;
};

// A native type or class id that no descriptor is registered for.
class exception_unknown_type : public exception_kmv_rfx_base {
public:
    explicit exception_unknown_type(const cls_id& type);
    ~exception_unknown_type() override;

    const std::string& type() const { return _type; }
    const char* what() const noexcept override { return _message.c_str(); }

private:
    std::string _type;
    std::string _message;
};

// Two class descriptors claim the same stored (class id, version) pair.
class exception_multiple_versions_mapped : public exception_kmv_rfx_base {
public:
    exception_multiple_versions_mapped(const cls_id& id, cls_version v);
    ~exception_multiple_versions_mapped() override;
};

// A class that was never flattened. Says nothing itself: what() is empty.
class exception_cls_lin_unknown_type : public exception_kmv_rfx_base {
public:
    explicit exception_cls_lin_unknown_type(const cls_base& cls);
    explicit exception_cls_lin_unknown_type(const type_desc& type);
    ~exception_cls_lin_unknown_type() override;
};

// A layout that cannot be built from a set of descriptions: a base, member,
// item, key or value type the set does not describe (or describes as
// something that cannot be laid out), a class that contains itself, or a
// layout nested too deeply or with too many nodes. The message names the
// class and what is wrong.
class exception_layout_failed : public exception_kmv_rfx_base {
public:
    using exception_kmv_rfx_base::exception_kmv_rfx_base;
    ~exception_layout_failed() override;
};

} // namespace trel
