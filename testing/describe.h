#pragma once
// Description sets written by hand, for tests of layouts, run-time objects
// and the text formats.

#include <initializer_list>
#include <memory>

#include "trel/rfx.h"

namespace trel::testkit {

struct member_def {
    const char* name;
    const char* type;
};

// Adds a class description at version 0: bases by type id, members as
// (name, type id).
inline void describe_class(type_desc_set& set, const char* id, std::initializer_list<const char*> bases,
                           std::initializer_list<member_def> members)
{
    auto c = std::make_unique<type_desc_class>(cls_id(id), cls_version(0));
    for (const char* b : bases)
        c->add_base(std::make_unique<type_desc_class::base_class>(cls_id(b), cls_version(0)));
    for (const member_def& m : members)
        c->add_member(std::make_unique<class_member>(cls_id(m.type), mbr_id(m.name)));
    set.add(std::move(c));
}

} // namespace trel::testkit
