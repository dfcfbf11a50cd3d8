/*
 * Builds the messages of the reflection failures and anchors their destructors in one source file.
 * The texts are composed in the constructors, so reading one later needs neither the class id nor
 * the descriptor.
 */
#include "rfx/exceptions.h"

namespace trel {

exception_kmv_base::~exception_kmv_base() = default;
exception_kmv_rfx_base::~exception_kmv_rfx_base() = default;

// Both strings are copies, and what() can be noexcept because it only returns the finished text.
exception_unknown_type::exception_unknown_type(const cls_id& type)
    : _type(type.text()), _message("Unknown type " + type.text())
{
}

exception_unknown_type::~exception_unknown_type() = default;

// Id "app::person" with version 2 ends the message in "app::person:2".
exception_multiple_versions_mapped::exception_multiple_versions_mapped(const cls_id& id, cls_version v)
    : exception_kmv_rfx_base("Multiple version handlers mapped to " + id.text() + ":" + static_cast<std::string>(v))
{
}

exception_multiple_versions_mapped::~exception_multiple_versions_mapped() = default;

exception_cls_lin_unknown_type::exception_cls_lin_unknown_type(const cls_base&) {}
exception_cls_lin_unknown_type::exception_cls_lin_unknown_type(const type_desc&) {}
exception_cls_lin_unknown_type::~exception_cls_lin_unknown_type() = default;

exception_layout_failed::~exception_layout_failed() = default;

} // namespace trel
