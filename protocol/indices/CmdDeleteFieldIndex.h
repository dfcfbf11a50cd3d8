#pragma once
// Deletes field indices: one index named by class and field, or, when both are empty and the
// pattern is not, every index whose name the pattern matches as a whole.

#include <string>

#include "protocol/CmdSessionBase.h"
#include "rfx/descriptors/cls_id.h"
#include "rfx/field_name.h"

namespace trel {

class CmdDeleteFieldIndex : public CmdSessionBase {
public:
    static cls<CmdDeleteFieldIndex> kmv_class; // "trel::CmdDeleteFieldIndex"
    static void kmv_class_init(cls<CmdDeleteFieldIndex>& c);

    CmdDeleteFieldIndex();
    // One index: the class and the field.
    CmdDeleteFieldIndex(const ref<DBSession>& session, const cls_id& type, const field_name& field);
    // Every index whose name matches the pattern.
    CmdDeleteFieldIndex(const ref<DBSession>& session, const std::string& pattern);
    ~CmdDeleteFieldIndex() override;
    void execute(const DBConnectionIf& connection) override;
    session_needs needs() const override;

    const std::string& pattern() const;
    const cls_id& class_id() const;
    const field_name& field() const;

private:
    // Reflected, in the order in which they travel.
    std::string _pattern;
    cls_id _cls_id;
    field_name _field_name;
};

} // namespace trel
